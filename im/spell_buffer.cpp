#include "im/spell_buffer.h"

#include <algorithm>

#include "platform/utf8.h"

namespace torvex {
namespace {

constexpr int32_t kNoWord = -1;
constexpr int32_t kNoRoom = -2;

bool IsApostrophe(char32_t c) {
    return c == '\'' || c == 0x2019;
}

// Letters and digits: ASCII ones, and every character beyond ASCII but the punctuation and
// symbol blocks, the no-break space and the picture mark.
bool IsWordCharacter(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    return !(c >= 0xA0 && c <= 0xBF) && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) &&
           c != 0xFFFC && c != platform::kReplacementCharacter;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::size_t SpellBuffer::SizeFor(std::size_t length) {
    return std::max(length + length / 5, length + 256);
}

SpellBuffer::SpellBuffer(std::string text) : text_(std::move(text)), size_(SizeFor(text_.size())) {}

std::optional<SpellWord> SpellBuffer::WordFrom(std::size_t pos) const {
    std::size_t at = std::min(pos, text_.size());
    if (WordGoesOn(at)) {
        at = WordEnd(at);  // pos lies inside a word: the next one is wanted
    }
    while (at < text_.size()) {
        std::size_t next = at;
        if (IsWordCharacter(platform::DecodeUtf8(text_, next))) {
            return SpellWord{at, WordEnd(at)};
        }
        at = next;
    }
    return std::nullopt;
}

std::optional<SpellWord> SpellBuffer::WordBefore(std::size_t start) const {
    std::size_t end = start;
    while (end > 0 && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) {
        --end;
    }
    if (end == start || !WordGoesOn(end)) {
        return std::nullopt;
    }
    std::size_t first = end;
    while (WordGoesOn(first)) {
        std::size_t before = first;
        CharacterBefore(before);
        first = before;
    }
    return SpellWord{first, end};
}

char32_t SpellBuffer::CharacterBefore(std::size_t& pos) const {
    if (pos == 0) {
        return 0;
    }
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 &&
           (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) {
        --start;
    }
    std::size_t next = start;
    const char32_t c = platform::DecodeUtf8(text_, next);
    if (next != pos) {
        pos -= 1;
        return platform::kReplacementCharacter;
    }
    pos = start;
    return c;
}

// Whether the character before pos belongs to a word that the character at pos would continue:
// a word character, or an apostrophe between word characters.
bool SpellBuffer::WordGoesOn(std::size_t pos) const {
    std::size_t before = pos;
    const char32_t c = CharacterBefore(before);
    if (IsWordCharacter(c)) {
        return true;
    }
    if (!IsApostrophe(c) || pos >= text_.size()) {
        return false;
    }
    std::size_t next = pos;
    return IsWordCharacter(CharacterBefore(before)) &&
           IsWordCharacter(platform::DecodeUtf8(text_, next));
}

// Where the word that goes on at pos ends.
std::size_t SpellBuffer::WordEnd(std::size_t pos) const {
    std::size_t end = pos;
    while (end < text_.size()) {
        std::size_t next = end;
        const char32_t c = platform::DecodeUtf8(text_, next);
        std::size_t after = next;
        const bool joins =
            IsWordCharacter(c) || (IsApostrophe(c) && after < text_.size() &&
                                   IsWordCharacter(platform::DecodeUtf8(text_, after)));
        if (!joins) {
            break;
        }
        end = next;
    }
    return end;
}

bool SpellBuffer::InAddress(const SpellWord& word) const {
    std::size_t first = word.start;
    while (first > 0 && !IsBlank(text_[first - 1])) {
        --first;
    }
    std::size_t last = word.end;
    while (last < text_.size() && !IsBlank(text_[last])) {
        ++last;
    }
    const std::string_view stretch = std::string_view(text_).substr(first, last - first);
    return stretch.find("://") != std::string_view::npos ||
           stretch.find('@') != std::string_view::npos || stretch.substr(0, 4) == "www.";
}

int32_t SpellBuffer::ReplaceWord(std::size_t pos, std::string_view with) {
    const std::optional<SpellWord> word = WordFrom(pos);
    if (!word || word->start != pos) {
        return kNoWord;
    }
    if (text_.size() - word->Length() + with.size() + 1 > size_) {
        return kNoRoom;
    }
    text_.replace(word->start, word->Length(), with);
    return 0;
}

int32_t SpellBuffer::DeleteWord(std::size_t pos, std::string& deleted) {
    const std::optional<SpellWord> word = WordFrom(pos);
    if (!word || word->start != pos) {
        return kNoWord;
    }
    std::size_t first = word->start;
    std::size_t last = word->end;
    while (first > 0 && (text_[first - 1] == ' ' || text_[first - 1] == '\t')) {
        --first;
    }
    if (first == 0) {
        while (last < text_.size() && (text_[last] == ' ' || text_[last] == '\t')) {
            ++last;
        }
    }
    deleted = text_.substr(first, last - first);
    text_.erase(first, last - first);
    return static_cast<int32_t>(first);
}

}  // namespace torvex
