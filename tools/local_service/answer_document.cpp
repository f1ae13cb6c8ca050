#include "tools/local_service/answer_document.h"

namespace torvex::local_service {

std::string EscapeValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool xml_white_space = c == '\t' || c == '\n' || c == '\r';
        if ((byte < 0x20 && !xml_white_space) || c == '<' || c == '>' || c == '&') {
            escaped += "&#" + std::to_string(byte) + ";";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

AnswerDocument& AnswerDocument::Open(std::string_view name) {
    body_ += '<';
    body_ += name;
    body_ += '>';
    return *this;
}

AnswerDocument& AnswerDocument::Close(std::string_view name) {
    body_ += "</";
    body_ += name;
    body_ += '>';
    return *this;
}

AnswerDocument& AnswerDocument::Add(std::string_view name, std::string_view value) {
    Open(name);
    body_ += EscapeValue(value);
    return Close(name);
}

AnswerDocument& AnswerDocument::Add(std::string_view name, long long value) {
    return Add(name, std::to_string(value));
}

AnswerDocument& AnswerDocument::Raw(std::string_view markup) {
    body_ += markup;
    return *this;
}

std::string AnswerDocument::Text() const {
    if (body_.empty()) {
        return "<torvex/>";
    }
    return "<torvex>" + body_ + "</torvex>";
}

std::string Envelope(std::string_view inner, std::string_view name_space) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><string xmlns=\"";
    text += name_space;
    text += "\">";
    for (char c : inner) {
        switch (c) {
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            default:
                text += c;
        }
    }
    text += "</string>";
    return text;
}

}  // namespace torvex::local_service
