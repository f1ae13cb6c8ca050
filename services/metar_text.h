#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Text routines shared by the METAR group decoders. Every routine is bounded by the view it is
// given, so a report is never read past its own end whatever bytes it holds.
namespace torvex::metar {

// The blank-separated words of a report. Runs of spaces separate as one; line ends are no
// separators and stay inside their word. Words past the limit are dropped.
class Tokens {
public:
    static constexpr std::size_t kMaxTokens = 499;

    explicit Tokens(std::string_view text);

    std::size_t Size() const { return tokens_.size(); }
    // The empty view past the last word, as the end mark.
    std::string_view At(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : std::string_view();
    }

private:
    std::vector<std::string_view> tokens_;
};

bool IsLetter(char c);
bool IsDigit(char c);

// Whether each of the first n characters (fewer when the text ends) is of the kind.
bool AllLetters(std::string_view text, std::size_t n);
bool AllLettersOrDigits(std::string_view text, std::size_t n);
bool AllDigits(std::string_view text, std::size_t n);

// Non-empty and digits only.
bool IsWholeNumber(std::string_view text);

// The decimal number at the start of the first n characters, stopping at the first non-digit; 0
// when there is none. At most nine digits are read, so the value always fits.
int32_t NumberOf(std::string_view text, std::size_t n);
inline int32_t NumberOf(std::string_view text) {
    return NumberOf(text, text.size());
}

// Digits, "/", digits, nothing else.
bool IsFraction(std::string_view text);
// The value of such a fraction; a zero denominator gives the missing float.
float FractionValue(std::string_view text);

// The number after one leading "M" (below the minimum) or "P" (above the maximum).
int32_t RangeNumber(std::string_view text);

// A visual range value ("1200", "P6000", "M0600V1000") into a runway's or the dispatch range:
// one value, or the two ends of a varying one.
template <typename Range>
void ReadVisualRange(std::string_view value, Range& range) {
    if (!value.empty() && value[0] == 'P') {
        range.above_maximum = 1;
    } else if (!value.empty() && value[0] == 'M') {
        range.below_minimum = 1;
    }
    const std::size_t v = value.find('V');
    if (v == std::string_view::npos) {
        range.range = RangeNumber(value);
    } else {
        range.variable = 1;
        range.minimum = RangeNumber(value.substr(0, v));
        range.maximum = RangeNumber(value.substr(v + 1));
    }
}

// A layer whose height cannot be given: "FEW///", "SCT///", "BKN///", "FEW000", "SCT000" or
// "BKN000".
bool IsSpecialLayer(std::string_view token);

// A direction word: "N", "NE", "NW", "S", "SE", "SW", "E" or "W".
bool IsDirection(std::string_view text);

// Whether text starts with the pattern. Pattern characters: 'X' the character X itself; a letter;
// c letter or digit; d digit; g printable non-blank; i lower-case letter; m one or more blanks;
// n control character; p printable or blank; s space; t punctuation; u upper-case letter; w one
// blank. Spaces in the pattern are skipped; any other character fails. The empty pattern always
// matches; otherwise an empty text or one that ends before the pattern does not.
bool MatchPattern(std::string_view text, std::string_view pattern);

// Whether text equals one of the words.
template <typename Words>
bool IsOneOf(std::string_view text, const Words& words) {
    for (std::string_view word : words) {
        if (text == word) {
            return true;
        }
    }
    return false;
}

// The first of the codes that text starts with, or the empty view.
template <typename Codes>
std::string_view FirstCodeAtStart(std::string_view text, const Codes& codes) {
    for (std::string_view code : codes) {
        if (text.substr(0, code.size()) == code) {
            return code;
        }
    }
    return {};
}

}  // namespace torvex::metar
