#pragma once

#include <optional>
#include <string>

struct osip_message;

namespace torvex {

// The text oSIP writes for a message, byte for byte, written in one pass without oSIP's own
// writers: the start line, Vias, Record-Routes, Routes, From, To, Call-ID, CSeq, Contacts,
// Content-Type, Mime-Version, Allows, the plain headers and one body, with the length oSIP counts.
// Nullopt for a message with any other part, or with a character outside the plain ones where
// oSIP would escape, quote or fold it: oSIP writes those itself.
std::optional<std::string> WritePlainMessage(const osip_message& message);

}  // namespace torvex
