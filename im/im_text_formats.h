#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text formats in which the other IM networks' plug-ins deliver messages, turned into the
// chat RTF the transcript shows and the message's plain text. Each converter overwrites both
// outputs. The text comes from a peer: whatever of it lands in the RTF is escaped there, so a
// message can neither end the document nor add control words of its own.
namespace torvex {

// Plain text in the default font: Arial 10 pt, black.
void PlainTextToChatRtf(std::string_view text, std::string& rtf, std::string& plain);

// A small MIME document: "MIME-Version: 1.0", "Content-Type:", optionally "X-MMS-IM-Format:"
// with the font, effects and colour, an empty line, the body. False when the header is missing
// or malformed; the message is then dropped.
bool MsnTextToChatRtf(std::string_view text, std::string& rtf, std::string& plain);

// Text with ESC "[" ... "m" attribute codes and FONT tags between its runs.
void YahooTextToChatRtf(std::string_view text, std::string& rtf, std::string& plain);

// HTML with FONT, B, I, U, STRIKE and A tags.
void AolHtmlToChatRtf(std::string_view text, std::string& rtf, std::string& plain);

// The converter of the network type (1 Yahoo, 2 MSN, 3 Google Talk, 4 AOL); other types keep the
// text as it is in both outputs. False when the message is to be dropped.
bool ImNetworkTextToChatRtf(int32_t network, std::string_view text, std::string& rtf,
                            std::string& plain);

}  // namespace torvex
