#include "im/spell_lexicon.h"

#include "foundation/text_helpers.h"
#include "platform/log.h"
#include "platform/private_file.h"

namespace torvex {
namespace {

// Bounds of a list: its entries and their words.
constexpr std::size_t kMaxEntries = 65536;
constexpr std::size_t kMaxWordBytes = 80;

// A list's file is at most its entries' lines long.
constexpr std::uintmax_t kMaxListBytes = kMaxEntries * (2 * kMaxWordBytes + 5);

// A word a line of the list can hold.
bool IsListable(std::string_view word) {
    return !word.empty() && word[0] != '#' &&
           word.find_first_of("\t\r\n") == std::string_view::npos;
}

bool IsAction(std::string_view text) {
    return text.size() == 1 && (text[0] == kLexiconIgnore || text[0] == kLexiconAutoChange ||
                                text[0] == kLexiconConditionalChange);
}

}  // namespace

std::unique_ptr<WordListLexicon> WordListLexicon::Parse(std::string_view list, bool writable) {
    auto lexicon = std::make_unique<WordListLexicon>(writable);
    lexicon->Read(list);
    return lexicon;
}

void WordListLexicon::Read(std::string_view list) {
    while (!list.empty() && entries_.size() < kMaxEntries) {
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
        // The entries Add would refuse are left out, so that the list written reads back alike.
        if ((!change && !plain) || !IsListable(fields[0]) || fields[0].size() > kMaxWordBytes ||
            (change && (!IsListable(fields[2]) || fields[2].size() > kMaxWordBytes))) {
            continue;
        }
        entries_[fields[0]] = change ? LexiconEntry{fields[1][0], fields[2]} : LexiconEntry{};
    }
}

std::optional<LexiconEntry> WordListLexicon::Find(std::string_view word) const {
    auto found = entries_.find(word);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool WordListLexicon::Add(std::string_view word, const LexiconEntry& entry) {
    const bool change = entry.action != kLexiconIgnore;
    if (!writable_ || !IsListable(word) || word.size() > kMaxWordBytes ||
        (change && (!IsListable(entry.other) || entry.other.size() > kMaxWordBytes)) ||
        entries_.size() >= kMaxEntries) {
        return false;
    }
    entries_[std::string(word)] = change ? entry : LexiconEntry{};
    // The entry holds for this session even when its file cannot take it.
    if (!file_.empty() && !Save()) {
        LogLine("spelling: cannot write " + file_.string());
    }
    return true;
}

bool WordListLexicon::KeepIn(const std::filesystem::path& file) {
    if (!writable_) {
        return false;
    }
    std::string list;
    if (platform::ReadWholeFile(file, list, kMaxListBytes) == platform::FileState::kUnreadable) {
        return false;
    }
    Read(list);
    file_ = file;
    return Save();
}

std::string WordListLexicon::List() const {
    std::string list;
    for (const auto& [word, entry] : entries_) {
        list += word;
        if (entry.action != kLexiconIgnore) {
            list += '\t';
            list += entry.action;
            list += '\t' + entry.other;
        }
        list += '\n';
    }
    return list;
}

bool WordListLexicon::Save() const {
    return platform::ReplacePrivateFile(file_, List());
}

std::optional<LexiconEntry> DictionaryLexicon::Find(std::string_view word) const {
    if (speller_->IsCorrect(word)) {
        return LexiconEntry{};
    }
    return std::nullopt;
}

}  // namespace torvex
