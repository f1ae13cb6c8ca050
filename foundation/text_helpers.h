#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// Free functions over byte strings. No character sets: letters, digits and case are the ASCII
// ones, every other byte passes through untouched. All are safe to call from any thread.
namespace torvex {

std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);

// Replaces every occurrence of what by with, from the start to the end. An occurrence that an
// inserted text forms with the bytes behind it is replaced as well, and when with is shorter than
// what, also one it forms with the bytes before it, so that none is left ('ab' by 'b' in 'aab'
// gives 'b'). A with as long as what or longer is not looked into again (with "22%%" for "%2",
// "%22" gives "22%22%%"): that could go on for ever. An empty what changes nothing. Always ends,
// in time linear in the text's length times what's.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with);

// printf-style formatting into a new text, cut at the first NUL the output holds. A null format
// gives the empty text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when text begins with all bytes of prefix. Bytes compare as C strings do, so both stop
// at a NUL they share; a text shorter than the prefix never matches.
bool StartsWith(std::string_view text, std::string_view prefix);
bool StartsWith(const char* text, const char* prefix);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Same length and bytes; the letters' case is ignored only when ignore_case is exactly 1.
bool EqualsNoCase(std::string_view a, std::string_view b, uint8_t ignore_case);

// Removes the bytes of set from both ends of text.
void Trim(std::string& text, const char* set);

// True when every byte before the first NUL is "0".."9" (so also for the empty text).
bool IsAllDigits(std::string_view text);

// Keeps ASCII letters and digits; every other byte becomes "%" and two lower-case hex digits.
std::string UrlEncode(std::string_view text);

// Every field between separators, empty ones included; returns how many there are. The text
// ends at its first NUL.
std::size_t SplitString(std::vector<std::string>& fields, const char* text, char separator);
std::size_t SplitStringToList(std::list<std::string>& fields, const char* text, char separator);

// first = the bytes before the first blank, rest = the bytes behind it ("" without a blank).
void SplitAtSpace(std::string_view text, std::string& first, std::string& rest);

// Turns a bit of HTML into plain text: line breaks dropped when asked, "<br>" and "<p>" become
// blanks, other tags go, and blanks, tabs and carriage returns are trimmed from both ends.
void StripHtml(std::string& text, bool drop_line_breaks);

// The size of the file in bytes, or -1 when it cannot be examined. A file too large for the
// result reports the largest size it can hold, so size limits still refuse it.
int32_t GetFileSize(const std::string& path);

// Base64 of RFC 4648 with "=" padding and no line breaks.
std::string Base64Encode(const void* bytes, std::size_t length);
// Decodes up to the first "=" or byte outside the alphabet; the result may hold NUL bytes.
std::string Base64Decode(std::string_view text);

}  // namespace torvex
