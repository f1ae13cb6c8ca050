#include "tools/local_service/answer_document.h"

#include <charconv>

namespace torvex::local_service {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

bool NeedsReference(char c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool xml_white_space = c == '\t' || c == '\n' || c == '\r';
    return (byte < 0x20 && !xml_white_space) || c == '<' || c == '>' || c == '&';
}

// Appends the value, escaped, in runs between the bytes that need a reference.
void AppendEscaped(std::string& out, std::string_view value) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!NeedsReference(value[i])) {
            continue;
        }
        out.append(value, run, i - run);
        out += "&#";
        out += std::to_string(static_cast<unsigned char>(value[i]));
        out += ';';
        run = i + 1;
    }
    out.append(value, run, value.size() - run);
}

// Appends the text with "<" and ">" written as the envelope writes them.
void AppendMarkup(std::string& out, std::string_view markup, std::string_view less,
                  std::string_view greater) {
    std::size_t run = 0;
    for (std::size_t i = markup.find_first_of("<>"); i != std::string_view::npos;
         i = markup.find_first_of("<>", run)) {
        out.append(markup, run, i - run);
        out += markup[i] == '<' ? less : greater;
        run = i + 1;
    }
    out.append(markup, run, markup.size() - run);
}

}  // namespace

std::string EscapeValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    AppendEscaped(escaped, value);
    return escaped;
}

AnswerDocument::AnswerDocument() : AnswerDocument(std::nullopt) {}

AnswerDocument::AnswerDocument(std::optional<std::string_view> envelope_namespace)
    : less_(envelope_namespace ? "&lt;" : "<"), greater_(envelope_namespace ? "&gt;" : ">") {
    // A sign-in answer with its contacts runs to tens of kilobytes.
    text_.reserve(4096);
    if (envelope_namespace) {
        text_ += kDeclaration;
        text_ += "<string xmlns=\"";
        text_ += *envelope_namespace;
        text_ += "\">";
        tail_ = "</string>";
    }
    root_ = text_.size();
    Open("torvex");
    body_ = text_.size();
}

AnswerDocument& AnswerDocument::Open(std::string_view name) {
    text_ += less_;
    text_ += name;
    text_ += greater_;
    return *this;
}

AnswerDocument& AnswerDocument::Close(std::string_view name) {
    text_ += less_;
    text_ += '/';
    text_ += name;
    text_ += greater_;
    return *this;
}

AnswerDocument& AnswerDocument::Add(std::string_view name, std::string_view value) {
    Open(name);
    AppendEscaped(text_, value);
    return Close(name);
}

AnswerDocument& AnswerDocument::Add(std::string_view name, long long value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    Open(name);
    text_.append(digits, written.ptr);
    return Close(name);
}

AnswerDocument& AnswerDocument::Raw(std::string_view markup) {
    AppendMarkup(text_, markup, less_, greater_);
    return *this;
}

AnswerDocument& AnswerDocument::Reserve(std::size_t bytes) {
    text_.reserve(text_.size() + bytes);
    return *this;
}

std::string AnswerDocument::Text() {
    if (text_.size() == body_) {
        text_.resize(root_);
        AppendMarkup(text_, "<torvex/>", less_, greater_);
    } else {
        Close("torvex");
    }
    text_ += tail_;
    return std::move(text_);
}

std::string Envelope(std::string_view inner, std::string_view name_space) {
    std::string text;
    text.reserve(inner.size() + inner.size() / 4 + 128);
    text += kDeclaration;
    text += "<string xmlns=\"";
    text += name_space;
    text += "\">";
    AppendMarkup(text, inner, "&lt;", "&gt;");
    text += "</string>";
    return text;
}

}  // namespace torvex::local_service
