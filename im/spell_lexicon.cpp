#include "im/spell_lexicon.h"

#include "core/foundation/text_helpers.h"

namespace torvex {
namespace {

// Bounds of a list: its entries and their words.
constexpr std::size_t kMaxEntries = 65536;
constexpr std::size_t kMaxWordBytes = 80;

bool IsAction(std::string_view text) {
    return text.size() == 1 && (text[0] == kLexiconIgnore || text[0] == kLexiconAutoChange ||
                                text[0] == kLexiconConditionalChange);
}

}  // namespace

std::unique_ptr<WordListLexicon> WordListLexicon::Parse(std::string_view list, bool writable) {
    auto lexicon = std::make_unique<WordListLexicon>(writable);
    while (!list.empty() && lexicon->entries_.size() < kMaxEntries) {
        const std::size_t end = list.find('\n');
        std::string line(list.substr(0, end));
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        Trim(line, "\r");
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        SplitString(fields, line.c_str(), '\t');
        const bool change = fields.size() == 3 && IsAction(fields[1]) &&
                            fields[1][0] != kLexiconIgnore && !fields[2].empty();
        const bool plain = fields.size() == 1 || (fields.size() == 2 && fields[1] == "i");
        if ((!change && !plain) || fields[0].empty() || fields[0].size() > kMaxWordBytes) {
            continue;
        }
        lexicon->entries_[fields[0]] =
            change ? LexiconEntry{fields[1][0], fields[2]} : LexiconEntry{};
    }
    return lexicon;
}

std::optional<LexiconEntry> WordListLexicon::Find(std::string_view word) const {
    auto found = entries_.find(word);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool WordListLexicon::Add(std::string_view word, const LexiconEntry& entry) {
    if (!writable_ || word.empty() || word.size() > kMaxWordBytes ||
        entries_.size() >= kMaxEntries) {
        return false;
    }
    entries_[std::string(word)] = entry;
    return true;
}

std::optional<LexiconEntry> DictionaryLexicon::Find(std::string_view word) const {
    if (speller_->IsCorrect(word)) {
        return LexiconEntry{};
    }
    return std::nullopt;
}

}  // namespace torvex
