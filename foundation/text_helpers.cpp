/*
 * Helpers for text, base64 and file sizes that keep no state between calls. Case and digit tests
 * go by ASCII ranges, so the locale does not change them and bytes above 127 are never letters.
 * The two split functions share one template, and StripHtml is built on ReplaceAll and Trim.
 */
#include "foundation/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace torvex {
namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, -1 for bytes outside it.
constexpr std::array<int8_t, 256> kBase64Index = [] {
    // "=" is not in the alphabet and keeps -1, which is how Base64Decode comes to stop at the
    // padding. The index is cast to unsigned because a plain char may be negative.
    std::array<int8_t, 256> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        index[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    }
    return index;
}();

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Empty fields are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty field.
// There is therefore always a field 0, which FormatServiceTime and ReadClock read without
// checking. text must be a non-null, NUL-terminated string.
template <typename Fields>
std::size_t SplitInto(Fields& fields, const char* text, char separator) {
    fields.clear();
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == separator || *p == '\0') {
            fields.emplace_back(start, p);
            if (*p == '\0') {
                break;
            }
            start = p + 1;
        }
    }
    return fields.size();
}

}  // namespace

std::string ToUpper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::string ToLower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // An empty pattern has no last byte for the loop to compare, so it must not get past this
    // line.
    if (what.empty() || what == with || text.find(what) == std::string::npos) {
        return;
    }
    // The result is built byte by byte; an occurrence is replaced as soon as its last byte is in.
    // A shorter replacement goes back into the input, so an occurrence it forms with the bytes
    // before it is replaced too; every such step shrinks the text, so the loop ends. A longer or
    // equal one is taken as it stands: looking into it again could grow the text for ever.
    std::string out;
    out.reserve(text.size());
    std::string pending;  // replacement bytes still to be taken, last byte first
    std::size_t next = 0;
    const bool shrinks = with.size() < what.size();
    while (!pending.empty() || next < text.size()) {
        if (!pending.empty()) {
            out += pending.back();
            pending.pop_back();
        } else {
            out += text[next++];
        }
        // The size test comes first because the subtraction after it would wrap; the last-byte
        // test spares a full comparison at most positions.
        if (out.size() < what.size() || out.back() != what.back() ||
            out.compare(out.size() - what.size(), what.size(), what) != 0) {
            continue;
        }
        out.resize(out.size() - what.size());
        // Bytes are taken from the back of pending, hence the reversed order. Replacing two blanks
        // by one turns a run of four into a single blank, since each new blank meets the next one.
        if (shrinks) {
            pending.append(with.rbegin(), with.rend());
        } else {
            out += with;
        }
    }
    text = std::move(out);
}

std::string Format(const char* format, ...) {
    if (format == nullptr) {
        return {};
    }
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string result;
    // A formatting error gives a negative length and ends as an empty text, like a length of 0.
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        result = buffer.data();
    }
    va_end(again);
    return result;
}

// The size test keeps strncmp inside both views, which need not end in a NUL.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::strncmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// No length test is needed: a text shorter than the prefix differs from it at its terminating NUL.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return StartsWith(std::string_view(ToUpper(text)), std::string_view(ToUpper(prefix)));
}

// Only the value 1 ignores case; any other number compares exactly. Texts of different length also
// take the first branch, where they come out unequal, so std::equal can rely on b being as long as
// a.
bool EqualsNoCase(std::string_view a, std::string_view b, uint8_t ignore_case) {
    if (ignore_case != 1 || a.size() != b.size()) {
        return a == b;
    }
    const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(),
                      [&upper](char x, char y) { return upper(x) == upper(y); });
}

void Trim(std::string& text, const char* set) {
    const std::string_view trimmed(set);
    const std::size_t first = text.find_first_not_of(trimmed);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail goes first, because erasing the front would shift the text. Some byte outside the
    // set is known to exist here, so the search finds one.
    text.erase(text.find_last_not_of(trimmed) + 1);
    text.erase(0, first);
}

// An empty text passes, and a NUL ends the test, so true does not prove that there is a digit.
bool IsAllDigits(std::string_view text) {
    for (char c : text) {
        if (c == '\0') {
            break;
        }
        if (!IsAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (IsAsciiLetter(c) || IsAsciiDigit(c)) {
            result += c;
            continue;
        }
        // Without the unsigned cast a byte above 127 could be negative and index outside kHex. A
        // blank becomes "%20", and "-" becomes "%2d".
        const auto byte = static_cast<unsigned char>(c);
        result += '%';
        result += kHex[byte >> 4];
        result += kHex[byte & 0x0F];
    }
    return result;
}

std::size_t SplitString(std::vector<std::string>& fields, const char* text, char separator) {
    return SplitInto(fields, text, separator);
}

std::size_t SplitStringToList(std::list<std::string>& fields, const char* text, char separator) {
    return SplitInto(fields, text, separator);
}

// Only the first blank divides, so further ones stay in rest: "a  b" gives "a" and " b". text must
// not view the storage of first, which is overwritten before rest is cut out.
void SplitAtSpace(std::string_view text, std::string& first, std::string& rest) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        first = text;
        rest.clear();
        return;
    }
    first = text.substr(0, blank);
    rest = text.substr(blank + 1);
}

void StripHtml(std::string& text, bool drop_line_breaks) {
    if (drop_line_breaks) {
        ReplaceAll(text, "\n", "");
        ReplaceAll(text, "\r", "");
    }
    // These become blanks before tags are removed, so "one<br>two" ends as "one two" and not
    // "onetwo". The match is exact; "<BR>" is dropped like any other tag, without leaving a blank.
    ReplaceAll(text, "<br>", " ");
    ReplaceAll(text, "<p>", " ");
    Trim(text, " \t\r");
    // A "<" that no ">" closes is kept as text, with everything behind it. One pass, so that a
    // text of many tags costs no more than its length.
    std::string kept;
    kept.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('<', at);
        // With no "<" left, close is npos too, so one test covers both a text without further tags
        // and an unclosed one.
        const std::size_t close = open == std::string::npos ? open : text.find('>', open);
        if (close == std::string::npos) {
            kept.append(text, at, std::string::npos);
            break;
        }
        kept.append(text, at, open - at);
        at = close + 1;
    }
    text = std::move(kept);
    // Removing tags can expose new blanks at the ends: "<b> x</b>" has become " x" by now.
    Trim(text, " \t\r");
}

// Answers -1 when the size cannot be read, without throwing, and 2147483647 for anything larger
// than that.
int32_t GetFileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return -1;
    }
    constexpr auto kLargest = std::numeric_limits<int32_t>::max();
    return size > static_cast<std::uintmax_t>(kLargest) ? kLargest : static_cast<int32_t>(size);
}

std::string Base64Encode(const void* bytes, std::size_t length) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string result;
    result.reserve((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t left = length - i;
        // Bytes missing from the last group count as 0 and their characters become "=": the single
        // byte "M" (0x4D) gives indices 19 and 16, hence "TQ==".
        const unsigned b1 = in[i];
        const unsigned b2 = left > 1 ? in[i + 1] : 0;
        const unsigned b3 = left > 2 ? in[i + 2] : 0;
        result += kBase64Alphabet[b1 >> 2];
        result += kBase64Alphabet[((b1 & 0x03) << 4) | (b2 >> 4)];
        result += left > 1 ? kBase64Alphabet[((b2 & 0x0F) << 2) | (b3 >> 6)] : '=';
        result += left > 2 ? kBase64Alphabet[b3 & 0x3F] : '=';
    }
    return result;
}

std::string Base64Decode(std::string_view text) {
    std::string result;
    result.reserve(text.size() / 4 * 3 + 2);
    unsigned group[4];
    std::size_t held = 0;
    // Emits the bytes that the first `count` characters of the group stand for.
    auto emit = [&](std::size_t count) {
        // Four 6-bit values make three bytes; a group of count characters carries count - 1 whole
        // ones.
        const char bytes[3] = {
            static_cast<char>((group[0] << 2) | (group[1] >> 4)),
            static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)),
            static_cast<char>(((group[2] & 0x03) << 6) | group[3]),
        };
        result.append(bytes, count - 1);
    };
    for (char c : text) {
        const int index = kBase64Index[static_cast<unsigned char>(c)];
        // Decoding ends quietly at the first byte outside the alphabet, and what was read before
        // it is kept.
        if (index < 0) {
            break;
        }
        group[held++] = static_cast<unsigned>(index);
        if (held == 4) {
            emit(4);
            held = 0;
        }
    }
    // Handles a last group of two or three characters, padded or not: "TQ" gives "M". A single
    // leftover character holds only 6 bits and is dropped.
    if (held > 1) {
        for (std::size_t i = held; i < 4; ++i) {
            // emit computes all three bytes from all four slots, so the unfilled ones need a value
            // even though the bytes beyond count - 1 are not appended.
            group[i] = 0;
        }
        emit(held);
    }
    return result;
}

}  // namespace torvex
