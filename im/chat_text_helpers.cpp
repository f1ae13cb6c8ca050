/*
 * Small parsers and escapers for untrusted chat text, free of shared state and working on views of
 * the caller's text. Numbers and colours are read without exceptions, by saturating, stopping
 * early or returning none. The RTF functions find or neutralise the characters that structure RTF,
 * and the tag functions take the text between the angle brackets.
 */
#include "im/chat_text_helpers.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

// Compares fixed characters, so the result does not depend on the locale and bytes above 0x7F are
// simply not blank.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int32_t ParseDecimal(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // Clamping after each digit keeps the 64-bit value from overflowing however many digits
        // follow. The sign is applied afterwards, so the lowest result is -2147483647. For
        // example, " -12pt" gives -12.
        value =
            std::min<int64_t>(value * 10 + (text[pos] - '0'), std::numeric_limits<int32_t>::max());
    }
    return static_cast<int32_t>(negative ? -value : value);
}

uint32_t ParseHexPair(std::string_view text) {
    uint32_t value = 0;
    // Stops at the first character that is no digit: "4G" gives 4, and "FFF" gives 255 from its
    // first two digits.
    for (size_t i = 0; i < text.size() && i < 2 && HexValue(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint32_t>(HexValue(text[i]));
    }
    return value;
}

std::optional<uint32_t> ParseRgbHex(std::string_view text) {
    // Everything is checked first because ParseHexPair would quietly shorten a pair with a bad
    // digit. "FF8000" becomes 0xFF8000.
    if (text.size() != 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; })) {
        return std::nullopt;
    }
    return ParseHexPair(text.substr(0, 2)) << 16 | ParseHexPair(text.substr(2, 2)) << 8 |
           ParseHexPair(text.substr(4, 2));
}

bool IsChatLinkAddress(std::string_view address) {
    const bool known_scheme = StartsWithNoCase(address, "http://") ||
                              StartsWithNoCase(address, "https://") ||
                              StartsWithNoCase(address, "mailto:");
    return known_scheme && std::none_of(address.begin(), address.end(), [](char c) {
               // Without the cast, UTF-8 bytes from 0x80 up could be negative as char and would be
               // refused as control characters.
               return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\\' || c == '{' ||
                      c == '}';
           });
}

size_t RtfControlWordEnd(std::string_view rtf, size_t pos) {
    // Tests the bound before reading, and casts because isalpha and isdigit are undefined for
    // negative values.
    const auto is = [&](size_t at, auto test) {
        return at < rtf.size() && test(static_cast<unsigned char>(rtf[at])) != 0;
    };
    // With "\fs24 x" and pos 0, the letters end at 3 and the digits at 5, so the result is 5, the
    // index of the blank.
    size_t end = pos + 1;
    while (is(end, ::isalpha)) {
        ++end;
    }
    if (end == pos + 1) {
        return end;
    }
    if (end < rtf.size() && rtf[end] == '-') {
        ++end;
    }
    while (is(end, ::isdigit)) {
        ++end;
    }
    return end;
}

// Only these three characters change: "a{b" becomes "a\{b". Line breaks and non-ASCII bytes pass
// through as they are.
std::string RtfEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '{' || c == '}') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Drops the characters instead of escaping them, so the result can be empty.
std::string RtfFaceName(std::string_view face) {
    std::string name;
    for (char c : face) {
        bool control = static_cast<unsigned char>(c) < 0x20;
        if (!control && c != '\\' && c != '{' && c != '}' && c != ';') {
            name += c;
        }
    }
    return name;
}

std::optional<std::string> TagAttribute(std::string_view tag, std::string_view name) {
    // Positions found in the upper-case copy are used in tag itself, which needs ToUpper to keep
    // the length; the value is returned in its original case.
    const std::string upper_tag = ToUpper(tag);
    const std::string upper_name = ToUpper(name);
    // A rejected hit only moves the search on: in "FONT XSIZE=3 SIZE=5" the first SIZE follows an
    // X, so the second one supplies "5".
    for (size_t at = upper_tag.find(upper_name); at != std::string::npos;
         at = upper_tag.find(upper_name, at + 1)) {
        // The name must stand alone: after a blank, and followed by "=" (blanks allowed around).
        if (at == 0 || !IsBlank(tag[at - 1])) {
            continue;
        }
        size_t pos = at + name.size();
        while (pos < tag.size() && IsBlank(tag[pos])) {
            ++pos;
        }
        if (pos >= tag.size() || tag[pos] != '=') {
            continue;
        }
        ++pos;
        while (pos < tag.size() && IsBlank(tag[pos])) {
            ++pos;
        }
        if (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'')) {
            size_t end = tag.find(tag[pos], pos + 1);
            if (end == std::string_view::npos) {
                // A missing closing quote lets the value run to the end of the tag.
                end = tag.size();
            }
            return std::string(tag.substr(pos + 1, end - pos - 1));
        }
        size_t end = pos;
        while (end < tag.size() && !IsBlank(tag[end])) {
            ++end;
        }
        // Nothing behind the "=" gives an empty value, which callers can tell from a missing
        // attribute.
        return std::string(tag.substr(pos, end - pos));
    }
    return std::nullopt;
}

std::string TagName(std::string_view tag) {
    size_t end = 0;
    while (end < tag.size() && !IsBlank(tag[end])) {
        ++end;
    }
    return ToUpper(tag.substr(0, end));
}

}  // namespace torvex
