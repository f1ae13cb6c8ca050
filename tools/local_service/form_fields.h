#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvex::local_service {

// One field an operation expects, in the order the client writes them.
struct FieldSpec {
    std::string_view key;
    // Pictures, voice and video mail and message texts may pass the usual bound.
    bool large = false;
    // Only for the last field: a form may leave it out (a field added later, which earlier
    // clients do not send); the value is then missing, not empty.
    bool optional = false;
};

// Longest value of an ordinary field, and of a large one (after %XX decoding).
inline constexpr std::size_t kMaxFieldBytes = 4096;
inline constexpr std::size_t kMaxLargeFieldBytes = 16u << 20;

// The values of a form's fields in the order the operation expects them, each under its key: the
// key of the operation's FieldSpec, whose text outlives it. A few dozen at most, found by walking
// them, with nothing to build per field but its value.
class FormFields {
public:
    using Field = std::pair<std::string_view, std::string>;

    FormFields() = default;
    FormFields(std::initializer_list<Field> fields) : fields_(fields) {}

    // The value under the key; null when the form has none.
    const std::string* Find(std::string_view key) const;
    // The value under the key; throws std::out_of_range when the form has none.
    const std::string& at(std::string_view key) const;

    std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
    std::vector<Field>::const_iterator end() const { return fields_.end(); }
    bool operator==(const FormFields& other) const = default;

private:
    friend std::optional<FormFields> MatchFields(std::string_view body,
                                                 std::span<const FieldSpec> fields,
                                                 bool trailing_separator);

    std::vector<Field> fields_;
};

// The fields of a form body found by following the expected key sequence: the first key at the
// start, then each following "&key=" searched from the end of the previous key, so a raw "&"
// inside a value does not split it. Values have "%XX" decoded; "+" stays "+".
//
// nullopt when a key is missing (but an optional last one), appears twice, a "%" is not followed by two hex digits, a value
// is too long, or a value holds a control character: any below 0x20 but the tab, and in a large
// field (base64 with its line breaks, message texts) also but the line ends.
std::optional<FormFields> MatchFields(std::string_view body, std::span<const FieldSpec> fields,
                                      bool trailing_separator);

// "%XX" decoded; nullopt for a "%" that is not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

// True for 1 to `max_digits` ASCII digits and nothing else.
bool IsDecimal(std::string_view text, std::size_t max_digits = 18);

}  // namespace torvex::local_service
