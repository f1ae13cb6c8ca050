#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvex::local_service {

// An answer document: root `torvex`, one line, no declaration, elements written in the order they
// are added. Whatever bytes a value holds, the answer stays readable and gives them back: see
// EscapeValue. Written either as the inner document alone or, given a namespace, straight into its
// `string` envelope, so that the answer is built once in the buffer that goes on the wire.
class AnswerDocument {
public:
    // The inner document alone.
    AnswerDocument();
    // The whole answer: the inner document inside the envelope of this namespace, when given.
    explicit AnswerDocument(std::optional<std::string_view> envelope_namespace);

    AnswerDocument& Open(std::string_view name);
    AnswerDocument& Close(std::string_view name);
    AnswerDocument& Add(std::string_view name, std::string_view value);
    AnswerDocument& Add(std::string_view name, long long value);
    // Markup written as it is, for fixed texts such as "<CT/>".
    AnswerDocument& Raw(std::string_view markup);
    // Room for this many more bytes, so that a long answer is not copied as it grows.
    AnswerDocument& Reserve(std::size_t bytes);
    // The bytes written so far, envelope included.
    std::size_t Size() const { return used_; }

    // "<torvex>...</torvex>", or "<torvex/>" when nothing was added, in its envelope when it has
    // one. Ends the document: the text is moved out.
    std::string Text();

private:
    // Room for this many more bytes at the end of the written text, where they go.
    char* Room(std::size_t bytes);
    // The text is written up to `at`, a place in the room.
    void WrittenTo(const char* at);
    void Append(std::string_view bytes);
    // Writes "<", "</" or ">" as this document writes them, at `at`; past what was written.
    char* Less(char* at) const;
    char* LessSlash(char* at) const;
    char* Greater(char* at) const;

    // Written up to used_; the bytes after it are room, so that writing a tag or a value copies
    // its bytes and nothing more.
    std::string text_;
    std::size_t used_ = 0;
    // Inside the envelope, whose markup signs are "&lt;" and "&gt;".
    bool enveloped_ = false;
    // Where the root's opening tag begins, and where it ends: nothing was added while the text
    // ends there.
    std::size_t root_ = 0;
    std::size_t body_ = 0;
};

// A value as the inner document carries it. The client takes the envelope off by text, turning
// only "&lt;" and "&gt;" into "<" and ">", and then reads the inner document as XML. So "<", ">"
// and "&" are written as decimal character references ("&#60;"), which the envelope leaves as they
// are, and so are the control characters that XML 1.0 cannot carry (a raw NUL would end the
// client's reading). Every other byte, UTF-8 or not, is written as it is: the client's reader
// passes undeclared bytes through unchanged, and runs white space together as it always has. A
// NUL arrives as one, where the client's reader ends the value.
std::string EscapeValue(std::string_view value);

// The `string` envelope of an asynchronous answer, in the namespace the client expects: the inner
// document's "<" and ">" written "&lt;" and "&gt;"; its "&", which begins only the values'
// character references, is left for the client's reader.
std::string Envelope(std::string_view inner, std::string_view name_space);

// The generic refusal and the stale-session answer, both inner documents.
inline constexpr std::string_view kRefusal = "<torvex><err>x</err></torvex>";
inline constexpr std::string_view kSessionInvalid = "<torvex>SessionInvalid</torvex>";

}  // namespace torvex::local_service
