#include "platform/command_grammar.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace torvex::platform {
namespace {

std::vector<std::string> WordsOf(std::string_view text) {
    std::istringstream stream{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string Joined(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i) {
        text += (text.empty() ? "" : " ") + words[i];
    }
    return text;
}

// The grammar without its comments ("// ..." to the end of the line) and its header lines.
std::string StatementsOf(std::string_view jsgf) {
    std::string text;
    std::istringstream lines{std::string(jsgf)};
    for (std::string line; std::getline(lines, line);) {
        if (const size_t comment = line.find("//"); comment != std::string::npos) {
            line.erase(comment);
        }
        if (line.starts_with("#")) {
            continue;
        }
        text += line + " ";
    }
    return text;
}

// "words {1514}": the words and the tag's id; id 0 when the tag is missing or not a number.
std::pair<std::string, int32_t> AlternativeOf(std::string_view alternative) {
    const size_t open = alternative.find('{');
    const size_t close = alternative.find('}', open);
    int32_t id = 0;
    std::string words = Joined(WordsOf(alternative.substr(0, open)), 0);
    if (open != std::string_view::npos && close != std::string_view::npos) {
        const std::string tag = Joined(WordsOf(alternative.substr(open + 1, close - open - 1)), 0);
        if (std::from_chars(tag.data(), tag.data() + tag.size(), id).ec != std::errc{}) {
            id = 0;
        }
    }
    return {std::move(words), id};
}

}  // namespace

CommandGrammar CommandGrammar::Read(std::string_view jsgf) {
    CommandGrammar grammar;
    const std::string text = StatementsOf(jsgf);
    std::string command_rule;
    std::istringstream statements(text);
    for (std::string statement; std::getline(statements, statement, ';');) {
        const size_t equals = statement.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::vector<std::string> head = WordsOf(statement.substr(0, equals));
        const std::string body = statement.substr(equals + 1);
        if (head.size() == 2 && head[0] == "public") {
            // [Please] [open] [check] <command>
            for (const std::string& word : WordsOf(body)) {
                if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
                    grammar.optional_words_.push_back(word.substr(1, word.size() - 2));
                } else if (word.front() == '<') {
                    command_rule = word;
                }
            }
        } else if (head.size() == 1 && !command_rule.empty() && head[0] == command_rule) {
            std::istringstream alternatives(body);
            for (std::string alternative; std::getline(alternatives, alternative, '|');) {
                auto phrase = AlternativeOf(alternative);
                if (!phrase.first.empty() && phrase.second != 0) {
                    grammar.phrases_.push_back(std::move(phrase));
                }
            }
        }
    }
    return grammar;
}

int32_t CommandGrammar::Match(std::string_view words) const {
    return MatchFrom(WordsOf(words), 0, 0);
}

int32_t CommandGrammar::MatchFrom(const std::vector<std::string>& words, size_t at,
                                  size_t optional) const {
    if (optional == optional_words_.size()) {
        const std::string rest = Joined(words, at);
        for (const auto& [phrase, id] : phrases_) {
            if (phrase == rest) {
                return id;
            }
        }
        return 0;
    }
    if (at < words.size() && words[at] == optional_words_[optional]) {
        if (const int32_t id = MatchFrom(words, at + 1, optional + 1); id != 0) {
            return id;
        }
    }
    return MatchFrom(words, at, optional + 1);
}

std::vector<std::string> CommandGrammar::Words() const {
    std::vector<std::string> all = optional_words_;
    for (const auto& phrase : phrases_) {
        for (std::string& word : WordsOf(phrase.first)) {
            all.push_back(std::move(word));
        }
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

}  // namespace torvex::platform
