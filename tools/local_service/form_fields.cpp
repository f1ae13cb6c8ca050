#include "tools/local_service/form_fields.h"

#include <algorithm>

namespace torvex::local_service {
namespace {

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

// Where "key=" begins as a field: at the very start or right after an "&", searched from `from`.
std::size_t FindKey(std::string_view body, std::string_view key, std::size_t from) {
    for (std::size_t at = body.find(key, from); at != std::string_view::npos;
         at = body.find(key, at + 1)) {
        const bool begins_field = at == 0 || body[at - 1] == '&';
        const std::size_t equals = at + key.size();
        if (begins_field && equals < body.size() && body[equals] == '=') {
            return at;
        }
    }
    return std::string_view::npos;
}

// A byte no text field carries: the control characters but the tab, and the line ends outside
// large fields.
bool IsRefusedControl(char c, bool large) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 || c == '\t') {
        return false;
    }
    return !large || (c != '\n' && c != '\r');
}

}  // namespace

bool IsDecimal(std::string_view text, std::size_t max_digits) {
    return !text.empty() && text.size() <= max_digits &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

std::optional<std::map<std::string, std::string, std::less<>>> MatchFields(
    std::string_view body, std::span<const FieldSpec> fields, bool trailing_separator) {
    if (trailing_separator && !body.empty() && body.back() == '&') {
        body.remove_suffix(1);
    }
    std::map<std::string, std::string, std::less<>> values;
    std::size_t from = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t at = FindKey(body, fields[i].key, from);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        const std::size_t value_start = at + fields[i].key.size() + 1;
        std::size_t value_end = body.size();
        if (i + 1 < fields.size()) {
            value_end = FindKey(body, fields[i + 1].key, value_start);
            if (value_end == std::string_view::npos) {
                return std::nullopt;
            }
            --value_end;  // the "&" in front of the next key
        }
        auto value = PercentDecode(body.substr(value_start, value_end - value_start));
        const bool large = fields[i].large;
        if (!value || value->size() > (large ? kMaxLargeFieldBytes : kMaxFieldBytes) ||
            std::any_of(value->begin(), value->end(),
                        [large](char c) { return IsRefusedControl(c, large); })) {
            return std::nullopt;
        }
        // A key given twice would let one reading of the body differ from another.
        if (FindKey(body, fields[i].key, at + 1) != std::string_view::npos ||
            (at > 0 && FindKey(body, fields[i].key, 0) != at) ||
            !values.emplace(fields[i].key, std::move(*value)).second) {
            return std::nullopt;
        }
        from = value_end + 1;
    }
    return values;
}

}  // namespace torvex::local_service
