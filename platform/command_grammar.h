#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvex::platform {

// The spoken commands of a JSGF grammar shaped as the program's own is: one public rule of
// optional leading words ("[Please] [open] ...") before a reference to a rule of alternatives,
// each alternative a few words with its command id as its tag ("address book {1514}").
class CommandGrammar {
public:
    // Reads the grammar; one without such rules has no phrases.
    static CommandGrammar Read(std::string_view jsgf);

    // The id of the command the words name, with any of the optional leading words before them
    // in their order; 0 when they name none. Words are separated by blanks, letter case counts.
    int32_t Match(std::string_view words) const;

    // Each command's words and id, in the grammar's order.
    const std::vector<std::pair<std::string, int32_t>>& Phrases() const { return phrases_; }
    // Every word the grammar can hear, each once.
    std::vector<std::string> Words() const;

private:
    int32_t MatchFrom(const std::vector<std::string>& words, size_t at, size_t optional) const;

    std::vector<std::string> optional_words_;
    std::vector<std::pair<std::string, int32_t>> phrases_;
};

}  // namespace torvex::platform
