#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvex::local_service {

// One field an operation expects, in the order the client writes them.
struct FieldSpec {
    std::string_view key;
    // Pictures, voice and video mail and message texts may pass the usual bound.
    bool large = false;
};

// Longest value of an ordinary field, and of a large one (after %XX decoding).
inline constexpr std::size_t kMaxFieldBytes = 4096;
inline constexpr std::size_t kMaxLargeFieldBytes = 16u << 20;

// The fields of a form body found by following the expected key sequence: the first key at the
// start, then each following "&key=" searched from the end of the previous key, so a raw "&"
// inside a value does not split it. Values have "%XX" decoded; "+" stays "+".
//
// nullopt when a key is missing, appears twice, a "%" is not followed by two hex digits, a value
// is too long, or a value holds a control character: any below 0x20 but the tab, and in a large
// field (base64 with its line breaks, message texts) also but the line ends.
std::optional<std::map<std::string, std::string, std::less<>>> MatchFields(
    std::string_view body, std::span<const FieldSpec> fields, bool trailing_separator);

// "%XX" decoded; nullopt for a "%" that is not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

// True for 1 to `max_digits` ASCII digits and nothing else.
bool IsDecimal(std::string_view text, std::size_t max_digits = 18);

}  // namespace torvex::local_service
