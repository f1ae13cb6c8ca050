#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text pieces shared by the converters of chat text: RTF in, HTML out, and the formats of the
// other IM networks in, RTF out. Everything they handle comes from peers.
namespace torvex {

// Leading white space and a sign allowed, digits up to the first other character, 0 without
// digits; values beyond 32 bits saturate.
int32_t ParseDecimal(std::string_view text);

// The value of one hexadecimal digit; -1 for another character.
int HexValue(char c);

// The value of up to two hexadecimal digits at the start of text, read up to the first other
// character; 0 when there is none.
uint32_t ParseHexPair(std::string_view text);

// Exactly six hexadecimal digits, read as red, green and blue: 0xRRGGBB. None for other text.
std::optional<uint32_t> ParseRgbHex(std::string_view text);

// The end of the RTF control word whose backslash is at pos: behind its letters and its number
// (with a sign), before the blank that may end it; pos + 1 when no letter follows the backslash.
size_t RtfControlWordEnd(std::string_view rtf, size_t pos);

// Text as RTF shows it literally: backslashes and braces escaped.
std::string RtfEscape(std::string_view text);

// A face name fit for an RTF font table: without backslashes, braces, semicolons and control
// characters, which would end or break the table entry.
std::string RtfFaceName(std::string_view face);

// A web or mail address (http://, https://, mailto:) fit for a hyperlink field's quoted
// instruction: nothing in it would end the quotes or the field.
bool IsChatLinkAddress(std::string_view address);

// The value of a tag's attribute: tag is the text between "<" and ">", the name compared ignoring
// case; the value is quoted with double or single quotes or runs to the next blank. None when
// the tag has no such attribute.
std::optional<std::string> TagAttribute(std::string_view tag, std::string_view name);

// The tag's name in upper case: its text up to the first blank.
std::string TagName(std::string_view tag);

}  // namespace torvex
