#include "service/form_body.h"

#include "foundation/text_helpers.h"

namespace torvex {

FormBody& FormBody::Add(std::string_view key, std::string_view value) {
    AddField(key, UrlEncode(value));
    return *this;
}

FormBody& FormBody::Add(std::string_view key, int32_t value) {
    // A number needs no encoding; the service reads it as it was printed.
    AddField(key, std::to_string(value));
    return *this;
}

void FormBody::AddField(std::string_view key, std::string_view encoded_value) {
    if (!text_.empty()) {
        text_ += '&';
    }
    text_ += UrlEncode(key);
    text_ += '=';
    text_ += encoded_value;
}

std::string FormBody::Text(bool trailing_separator) const {
    return trailing_separator ? text_ + '&' : text_;
}

}  // namespace torvex
