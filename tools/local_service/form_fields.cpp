#include "tools/local_service/form_fields.h"

#include <algorithm>
#include <stdexcept>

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

// Where each expected key begins a field ("key=" at the very start or right after an "&"), in one
// pass over the body; nullopt when a key begins two fields, since one reading of the body could
// then differ from another. Unfound keys stay at npos.
std::optional<std::vector<std::size_t>> FieldStarts(std::string_view body,
                                                    std::span<const FieldSpec> fields) {
    std::size_t longest_key = 0;
    for (const FieldSpec& field : fields) {
        longest_key = std::max(longest_key, field.key.size());
    }
    std::vector<std::size_t> starts(fields.size(), std::string_view::npos);
    for (std::size_t at = 0;;) {
        // Only as far as the longest key could reach, so that many "&" cost no more than one.
        const std::string_view head = body.substr(at, longest_key + 1);
        const std::string_view name = head.substr(0, head.find('='));
        if (name.size() < head.size()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key == name) {
                    if (starts[i] != std::string_view::npos) {
                        return std::nullopt;
                    }
                    starts[i] = at;
                }
            }
        }
        const std::size_t separator = body.find('&', at);
        if (separator == std::string_view::npos) {
            return starts;
        }
        at = separator + 1;
    }
}

// True when every key was found, each after the one before it.
bool EachFoundInOrder(const std::vector<std::size_t>& starts) {
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] == std::string_view::npos || (i > 0 && starts[i] <= starts[i - 1])) {
            return false;
        }
    }
    return true;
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
    // The runs between escapes go in whole.
    for (std::size_t run = 0;;) {
        const std::size_t percent = text.find('%', run);
        decoded.append(text.substr(run, percent - run));
        if (percent == std::string_view::npos) {
            return decoded;
        }
        const int high = percent + 1 < text.size() ? HexValue(text[percent + 1]) : -1;
        const int low = percent + 2 < text.size() ? HexValue(text[percent + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded += static_cast<char>(high * 16 + low);
        run = percent + 3;
    }
}

const std::string* FormFields::Find(std::string_view key) const {
    for (const Field& field : fields_) {
        if (field.first == key) {
            return &field.second;
        }
    }
    return nullptr;
}

const std::string& FormFields::at(std::string_view key) const {
    if (const std::string* value = Find(key)) {
        return *value;
    }
    throw std::out_of_range("no form field " + std::string(key));
}

std::optional<FormFields> MatchFields(std::string_view body, std::span<const FieldSpec> fields,
                                      bool trailing_separator) {
    if (trailing_separator && !body.empty() && body.back() == '&') {
        body.remove_suffix(1);
    }
    auto starts = FieldStarts(body, fields);
    if (starts && !fields.empty() && fields.back().optional &&
        starts->back() == std::string_view::npos) {
        starts->pop_back();
        fields = fields.first(fields.size() - 1);
    }
    if (!starts || !EachFoundInOrder(*starts)) {
        return std::nullopt;
    }
    FormFields values;
    values.fields_.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t value_start = (*starts)[i] + fields[i].key.size() + 1;
        // Up to the "&" in front of the next key.
        const std::size_t value_end = i + 1 < fields.size() ? (*starts)[i + 1] - 1 : body.size();
        auto value = PercentDecode(body.substr(value_start, value_end - value_start));
        const bool large = fields[i].large;
        if (!value || value->size() > (large ? kMaxLargeFieldBytes : kMaxFieldBytes) ||
            std::any_of(value->begin(), value->end(),
                        [large](char c) { return IsRefusedControl(c, large); })) {
            return std::nullopt;
        }
        values.fields_.emplace_back(fields[i].key, std::move(*value));
    }
    return values;
}

}  // namespace torvex::local_service
