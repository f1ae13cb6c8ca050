/*
 * Cuts a report into words and answers questions about single words: which characters they hold,
 * what number they carry, whether they fit a pattern. Tokens keeps views into the caller's text,
 * so that text must outlive it; the free functions keep no state. The number readers build on
 * NumberOf, which gives 0 both for a written zero and for no digits, so a caller that must tell
 * these apart tests the word first, for example with IsWholeNumber or IsFraction.
 */
#include "services/metar_text.h"

#include <array>

#include "services/metar_report.h"

namespace torvex::metar {
namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsControl(char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test below 0x20. As
    // unsigned it fails, so such bytes belong to no pattern class.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}
bool IsPrintable(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
}
bool IsGraphic(char c) {
    return IsPrintable(c) && c != ' ';
}
bool IsPunctuation(char c) {
    return IsGraphic(c) && !IsLetter(c) && !IsDigit(c);
}

// Whether one pattern class accepts the character.
bool ClassAccepts(char kind, char c) {
    switch (kind) {
        case 'a':
            return IsLetter(c);
        case 'c':
            return IsLetter(c) || IsDigit(c);
        case 'd':
            return IsDigit(c);
        case 'g':
            return IsGraphic(c);
        case 'i':
            return IsLower(c);
        case 'n':
            return IsControl(c);
        case 'p':
            return IsPrintable(c);
        case 's':
            return c == ' ';
        case 't':
            return IsPunctuation(c);
        case 'u':
            return IsUpper(c);
        case 'w':
            return IsBlank(c);
        default:
            return false;
    }
}

template <typename Accept>
bool AllOf(std::string_view text, std::size_t n, Accept accept) {
    // Running out of text is no failure: "12" passes AllDigits with n = 5, and an empty text
    // passes for any n. IsWholeNumber therefore checks for emptiness itself.
    for (std::size_t k = 0; k < n && k < text.size(); ++k) {
        if (!accept(text[k])) {
            return false;
        }
    }
    return true;
}

}  // namespace

Tokens::Tokens(std::string_view text) {
    std::size_t position = 0;
    while (tokens_.size() < kMaxTokens) {
        position = text.find_first_not_of(' ', position);
        if (position == std::string_view::npos) {
            break;
        }
        const std::size_t end = text.find(' ', position);
        // For the last word end is npos; the length is then huge and substr cuts it at the end of
        // the text.
        tokens_.push_back(text.substr(position, end - position));
        if (end == std::string_view::npos) {
            break;
        }
        position = end;
    }
}

bool IsLetter(char c) {
    return IsUpper(c) || IsLower(c);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllLetters(std::string_view text, std::size_t n) {
    return AllOf(text, n, IsLetter);
}

bool AllLettersOrDigits(std::string_view text, std::size_t n) {
    return AllOf(text, n, [](char c) { return IsLetter(c) || IsDigit(c); });
}

bool AllDigits(std::string_view text, std::size_t n) {
    return AllOf(text, n, IsDigit);
}

bool IsWholeNumber(std::string_view text) {
    return !text.empty() && AllDigits(text, text.size());
}

int32_t NumberOf(std::string_view text, std::size_t n) {
    // Nine digits give at most 999999999, so a tenth cannot overflow int32_t, and no result can
    // equal kMetarMissingInt. Further digits are dropped: "1234567890" reads as 123456789.
    constexpr std::size_t kMaxDigits = 9;
    int32_t value = 0;
    for (std::size_t k = 0; k < n && k < text.size() && k < kMaxDigits && IsDigit(text[k]); ++k) {
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

bool IsFraction(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    // The part after the first slash must be all digits, so "1/2/3" and "1/" both fail.
    return IsWholeNumber(text.substr(0, slash)) && IsWholeNumber(text.substr(slash + 1));
}

float FractionValue(std::string_view text) {
    const std::size_t slash = text.find('/');
    const int32_t numerator = NumberOf(text.substr(0, slash));
    // Without a slash, slash + 1 would wrap to 0 and the whole text would be read again as
    // denominator, turning "12" into 12/12 = 1. Taking 0 here leads to the missing value instead.
    const int32_t denominator =
        slash == std::string_view::npos ? 0 : NumberOf(text.substr(slash + 1));
    if (denominator == 0) {
        return kMetarMissingFloat;
    }
    return static_cast<float>(numerator) / static_cast<float>(denominator);
}

int32_t RangeNumber(std::string_view text) {
    // Only one letter is removed: "P6000" gives 6000, while "MP5" stops at the "P" and gives 0.
    if (!text.empty() && (text[0] == 'M' || text[0] == 'P')) {
        text.remove_prefix(1);
    }
    return NumberOf(text);
}

bool IsSpecialLayer(std::string_view token) {
    static constexpr std::array<std::string_view, 6> kLayers = {"FEW///", "SCT///", "BKN///",
                                                                "FEW000", "SCT000", "BKN000"};
    // The whole word must match, so a layer with a cloud type added, such as "SCT000CB", is not
    // special.
    return IsOneOf(token, kLayers);
}

bool IsDirection(std::string_view text) {
    static constexpr std::array<std::string_view, 8> kDirections = {"N",  "NE", "NW", "S",
                                                                    "SE", "SW", "E",  "W"};
    return IsOneOf(text, kDirections);
}

// Walks text and pattern side by side and succeeds once the pattern is used up, whatever text is
// left. With "'R'dd" and "R04L", the quoted R takes "R", the two d take "04", and "L" stays
// unread.
bool MatchPattern(std::string_view text, std::string_view pattern) {
    std::size_t at = 0;  // in text
    std::size_t k = 0;   // in pattern
    if (pattern.empty()) {
        return true;
    }
    if (text.empty()) {
        return false;
    }
    while (k < pattern.size()) {
        const char kind = pattern[k];
        if (kind == ' ') {
            ++k;
            continue;
        }
        if (at >= text.size()) {
            return false;
        }
        if (kind == '\'') {
            // A quoted character fills three pattern places. The length check comes first so that
            // a quote cut off at the pattern's end fails rather than being read past.
            if (k + 2 >= pattern.size() || pattern[k + 2] != '\'' || text[at] != pattern[k + 1]) {
                return false;
            }
            ++at;
            k += 3;
        } else if (kind == 'm') {
            if (!IsBlank(text[at])) {
                return false;
            }
            // Takes the whole run of blanks and gives none back, so a w or s directly after m
            // cannot match.
            while (at < text.size() && IsBlank(text[at])) {
                ++at;
            }
            ++k;
        } else {
            if (!ClassAccepts(kind, text[at])) {
                return false;
            }
            ++at;
            ++k;
        }
    }
    return true;
}

}  // namespace torvex::metar
