#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct osip_message;

namespace torvex {

// The text oSIP writes for a message, byte for byte, written in one pass without oSIP's own
// writers: the start line, Vias, Record-Routes, Routes, From, To, Call-ID, CSeq, Contacts,
// Content-Type, Mime-Version, Allows, the plain headers and one body, with the length oSIP counts.
// Nullopt for a message with any other part, or with a character outside the plain ones where
// oSIP would escape, quote or fold it: oSIP writes those itself.
std::optional<std::string> WritePlainMessage(const osip_message& message);

struct PlainHeader {
    std::string_view name;
    std::string_view value;
};

// The text of an answer to the request without a body, as MakeResponse makes it with the reason
// and, where the status is past 100 and the request's To has no tag, that To tag, and with the
// headers set by SipMessage::SetHeader in that order: byte for byte what oSIP writes for it,
// written without building the answer. Nullopt where a part is not plain, as WritePlainMessage.
std::optional<std::string> WritePlainAnswer(const osip_message& request, int status,
                                            std::string_view reason, std::string_view to_tag,
                                            std::span<const PlainHeader> headers);

}  // namespace torvex
