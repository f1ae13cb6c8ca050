#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvex {

// A word of a text: its bytes [start, end).
struct SpellWord {
    std::size_t start = 0;
    std::size_t end = 0;

    std::size_t Length() const { return end - start; }
};

// The text the spelling dialog checks, in a buffer of fixed size that leaves room for words to
// grow. Positions are byte offsets. A word is a run of letters and digits, with apostrophes
// between letters; hyphens and other punctuation part words.
class SpellBuffer {
public:
    // The buffer's size for a text of that length: a fifth more, but at least 256 bytes more.
    static std::size_t SizeFor(std::size_t length);

    explicit SpellBuffer(std::string text);

    const std::string& Text() const { return text_; }
    std::size_t Size() const { return size_; }

    // The first word that begins at or after pos.
    std::optional<SpellWord> WordFrom(std::size_t pos) const;
    // The word just before the one at start, when only blanks lie between them.
    std::optional<SpellWord> WordBefore(std::size_t start) const;
    // True for the words of a web or mail address (a stretch of text without blanks that holds
    // "://" or "@", or begins "www.").
    bool InAddress(const SpellWord& word) const;
    std::string_view Of(const SpellWord& word) const {
        return std::string_view(text_).substr(word.start, word.Length());
    }

    // Each returns a negative number on failure. Replaces the word that begins at pos; fails when
    // the text would no longer fit the buffer (with its ending zero byte).
    int32_t ReplaceWord(std::size_t pos, std::string_view with);
    // Takes out the word at pos with the blanks before it (or, at the text's start, after it);
    // deleted gets all that was taken out, and the result is where it began.
    int32_t DeleteWord(std::size_t pos, std::string& deleted);

private:
    // The character that ends before pos, moving pos to its start; 0 at the text's start.
    char32_t CharacterBefore(std::size_t& pos) const;
    bool WordGoesOn(std::size_t pos) const;
    std::size_t WordEnd(std::size_t pos) const;

    std::string text_;
    std::size_t size_;
};

}  // namespace torvex
