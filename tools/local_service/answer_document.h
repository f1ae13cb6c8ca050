#pragma once

#include <string>
#include <string_view>

namespace torvex::local_service {

// The inner document of an answer: root `torvex`, one line, no declaration, elements written in
// the order they are added. The client un-escapes only "&lt;" and "&gt;" of the envelope, so
// "<", ">" and "&" can never reach it intact inside a value; they are left out of every value.
class AnswerDocument {
public:
    AnswerDocument() = default;

    AnswerDocument& Open(std::string_view name);
    AnswerDocument& Close(std::string_view name);
    AnswerDocument& Add(std::string_view name, std::string_view value);
    AnswerDocument& Add(std::string_view name, long long value);
    // Markup written as it is, for fixed texts such as "<CT/>".
    AnswerDocument& Raw(std::string_view markup);

    // "<torvex>...</torvex>", or "<torvex/>" when nothing was added.
    std::string Text() const;

private:
    std::string body_;
};

// The value with "<", ">" and "&" left out.
std::string CleanValue(std::string_view value);

// The `string` envelope of an asynchronous answer, in the namespace the client expects.
std::string Envelope(std::string_view inner, std::string_view name_space);

// The generic refusal and the stale-session answer, both inner documents.
inline constexpr std::string_view kRefusal = "<torvex><err>x</err></torvex>";
inline constexpr std::string_view kSessionInvalid = "<torvex>SessionInvalid</torvex>";

}  // namespace torvex::local_service
