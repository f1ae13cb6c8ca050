/*
 * Builds XML answers by writing tags and values at the end of one oversized string. Each writer
 * asks Room for the largest size it may need, fills it through raw pointers that are not
 * bounds-checked, and hands the end pointer to WrittenTo, which moves used_ forward. The
 * constructor opens the root and Text closes it, so Text comes last. Envelope wraps an already
 * finished document in the same form that an enveloped AnswerDocument writes directly.
 */
#include "tools/local_service/answer_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace torvex::local_service {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
constexpr std::string_view kEnvelopeTail = "</string>";
// The longest opening and closing signs of a tag: "&lt;/" and "&gt;".
constexpr std::size_t kLongestMarks = 9;

constexpr bool NeedsReference(char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative, so below 0x20, and UTF-8
    // text would be taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    const bool xml_white_space = c == '\t' || c == '\n' || c == '\r';
    return (byte < 0x20 && !xml_white_space) || c == '<' || c == '>' || c == '&';
}

// NeedsReference by byte, so that a value is scanned a load and a test a byte.
constexpr std::array<bool, 256> kNeedsReference = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = NeedsReference(static_cast<char>(byte));
    }
    return table;
}();

bool IsPlain(std::string_view value) {
    for (const char c : value) {
        if (kNeedsReference[static_cast<unsigned char>(c)]) {
            return false;
        }
    }
    return true;
}

// Copies the bytes to `at`; past them.
char* Copy(char* at, std::string_view bytes) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(at, bytes.data(), bytes.size());
    }
    return at + bytes.size();
}

// Appends the value, escaped, in runs between the bytes that need a reference.
void AppendEscaped(std::string& out, std::string_view value) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!NeedsReference(value[i])) {
            continue;
        }
        // For "a<b" the loop stops at i = 1, appends "a" and then "&#60;", and sets run to 2; the
        // append after the loop adds "b".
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
    : enveloped_(envelope_namespace.has_value()) {
    // A sign-in answer with its contacts runs to tens of kilobytes.
    text_.resize(4096);
    if (envelope_namespace) {
        Append(kDeclaration);
        Append("<string xmlns=\"");
        Append(*envelope_namespace);
        Append("\">");
    }
    // Taken after the envelope's head, so that Text can come back here and replace the root's
    // opening tag. Without an envelope root_ is 0 and body_ is 8, the length of "<torvex>".
    root_ = used_;
    Open("torvex");
    body_ = used_;
}

AnswerDocument& AnswerDocument::Open(std::string_view name) {
    char* at = Room(name.size() + kLongestMarks);
    WrittenTo(Greater(Copy(Less(at), name)));
    return *this;
}

AnswerDocument& AnswerDocument::Close(std::string_view name) {
    char* at = Room(name.size() + kLongestMarks);
    WrittenTo(Greater(Copy(LessSlash(at), name)));
    return *this;
}

AnswerDocument& AnswerDocument::Add(std::string_view name, std::string_view value) {
    if (!IsPlain(value)) {
        Open(name).Append(EscapeValue(value));
        return Close(name);
    }
    // One request covers both tags and the value, because a second Room could move the text and
    // leave `at` dangling. A plain value has no "<", ">" or "&", so it is copied unchanged even
    // inside the envelope.
    char* at = Room(2 * (name.size() + kLongestMarks) + value.size());
    at = Copy(Greater(Copy(Less(at), name)), value);
    WrittenTo(Greater(Copy(LessSlash(at), name)));
    return *this;
}

AnswerDocument& AnswerDocument::Add(std::string_view name, long long value) {
    constexpr std::size_t kLongestNumber = 20;  // "-9223372036854775808"
    char* at = Room(2 * (name.size() + kLongestMarks) + kLongestNumber);
    at = Greater(Copy(Less(at), name));
    // Digits and a minus sign never need escaping, and 20 characters hold any 64-bit value, so the
    // error code is not looked at.
    at = std::to_chars(at, at + kLongestNumber, value).ptr;
    WrittenTo(Greater(Copy(LessSlash(at), name)));
    return *this;
}

AnswerDocument& AnswerDocument::Raw(std::string_view markup) {
    std::string written;
    AppendMarkup(written, markup, enveloped_ ? "&lt;" : "<", enveloped_ ? "&gt;" : ">");
    Append(written);
    return *this;
}

AnswerDocument& AnswerDocument::Reserve(std::size_t bytes) {
    Room(bytes);
    return *this;
}

std::string AnswerDocument::Text() {
    if (used_ == body_) {
        // Rewinds over the opening tag, so the short form overwrites it.
        used_ = root_;
        Raw("<torvex/>");
    } else {
        Close("torvex");
    }
    if (enveloped_) {
        Append(kEnvelopeTail);
    }
    // Cuts off the unused room, which would otherwise go out as trailing bytes.
    text_.resize(used_);
    return std::move(text_);
}

char* AnswerDocument::Room(std::size_t bytes) {
    // used_ never exceeds the text's size, so the subtraction cannot wrap. With 4096 bytes, 4000
    // of them used, a request for 200 finds 96 free and grows the text to 8192. Growing may move
    // the buffer, so pointers from an earlier call are then invalid.
    if (text_.size() - used_ < bytes) {
        text_.resize(std::max(2 * text_.size(), used_ + bytes));
    }
    return text_.data() + used_;
}

void AnswerDocument::WrittenTo(const char* at) {
    used_ = static_cast<std::size_t>(at - text_.data());
}

void AnswerDocument::Append(std::string_view bytes) {
    WrittenTo(Copy(Room(bytes.size()), bytes));
}

char* AnswerDocument::Less(char* at) const {
    if (enveloped_) {
        std::memcpy(at, "&lt;", 4);
        return at + 4;
    }
    *at = '<';
    return at + 1;
}

char* AnswerDocument::LessSlash(char* at) const {
    if (enveloped_) {
        std::memcpy(at, "&lt;/", 5);
        return at + 5;
    }
    std::memcpy(at, "</", 2);
    return at + 2;
}

char* AnswerDocument::Greater(char* at) const {
    if (enveloped_) {
        std::memcpy(at, "&gt;", 4);
        return at + 4;
    }
    *at = '>';
    return at + 1;
}

std::string Envelope(std::string_view inner, std::string_view name_space) {
    std::string text;
    // Each replaced sign grows by three bytes; the extra quarter is only an estimate, and the
    // string still grows when it falls short.
    text.reserve(inner.size() + inner.size() / 4 + 128);
    text += kDeclaration;
    text += "<string xmlns=\"";
    text += name_space;
    text += "\">";
    AppendMarkup(text, inner, "&lt;", "&gt;");
    text += kEnvelopeTail;
    return text;
}

}  // namespace torvex::local_service
