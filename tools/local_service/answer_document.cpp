#include "tools/local_service/answer_document.h"

namespace torvex::local_service {

std::string CleanValue(std::string_view value) {
    std::string clean;
    clean.reserve(value.size());
    for (char c : value) {
        if (c != '<' && c != '>' && c != '&') {
            clean += c;
        }
    }
    return clean;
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
    body_ += CleanValue(value);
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
            case '&':
                text += "&amp;";
                break;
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
