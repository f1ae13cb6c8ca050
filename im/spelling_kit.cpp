#include "im/spelling_kit.h"

#include <algorithm>

#include "foundation/text_helpers.h"
#include "platform/resources.h"

namespace torvex {
namespace {

constexpr int16_t kNoSession = -1;
constexpr int32_t kNotOpen = -2;
constexpr int32_t kNoLexicon = -3;
constexpr int32_t kRefused = -4;

constexpr std::size_t kMaxSuggestions = 16;
// The suggestions fit a list of 1296 bytes, each word ended by a zero byte and the list by an
// empty word.
constexpr std::size_t kSuggestionBytes = 1296;

constexpr char kUserLexicon[] = "!!userdic.tlx!!";
constexpr char kDictionary[] = "!!ssceam.tlx!!";

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

bool HasDigit(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Capitalized(std::string_view word) {
    std::string text = ToLower(word);
    if (!text.empty()) {
        text[0] = ToUpper(text.substr(0, 1))[0];
    }
    return text;
}

// "The" and "THE" may stand for "the" in a lexicon; "tHe" may not.
bool IsCaseOf(std::string_view word) {
    const bool all_upper = std::none_of(word.begin(), word.end(), IsLower);
    const bool capitalized =
        !word.empty() && IsUpper(word[0]) && std::none_of(word.begin() + 1, word.end(), IsUpper);
    return all_upper || capitalized;
}

// The other word in the case of the word it stands for.
std::string InCaseOf(std::string_view word, const std::string& other) {
    if (word.size() > 1 && std::none_of(word.begin(), word.end(), IsLower)) {
        return ToUpper(other);
    }
    if (!word.empty() && IsUpper(word[0]) && !other.empty()) {
        return ToUpper(other.substr(0, 1)) + other.substr(1);
    }
    return other;
}

// The program's lexicons by name.
std::unique_ptr<SpellLexicon> OpenProgramLexicon(const std::string& name) {
    if (name == kUserLexicon) {
        return std::make_unique<WordListLexicon>(true);
    }
    if (name == kDictionary) {
        const std::string folder = platform::kHunspellFolder;
        auto speller = platform::OpenHunspell(folder + "/en_US.aff", folder + "/en_US.dic");
        return speller ? std::make_unique<DictionaryLexicon>(std::move(speller)) : nullptr;
    }
    if (name.size() <= 4 || !StartsWith(name, "!!") || name.substr(name.size() - 2) != "!!") {
        return nullptr;
    }
    const std::string file = name.substr(2, name.size() - 4);
    const auto bytes = platform::ProgramResources().Find("LEXICON", file);
    if (!bytes) {
        return nullptr;
    }
    return WordListLexicon::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), false);
}

}  // namespace

SpellingKit& SpellingKit::Global() {
    static SpellingKit kit(&OpenProgramLexicon);
    return kit;
}

int16_t SpellingKit::OpenSession() {
    std::lock_guard lock(mutex_);
    lexicons_.clear();
    last_session_ = static_cast<int16_t>(last_session_ % 32767 + 1);
    session_ = last_session_;
    return session_;
}

void SpellingKit::CloseSession(int16_t session) {
    std::lock_guard lock(mutex_);
    if (IsOpen(session)) {
        lexicons_.clear();
        session_ = kNoSession;
    }
}

int32_t SpellingKit::OpenLexicon(int16_t session, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!IsOpen(session)) {
        return kNotOpen;
    }
    std::unique_ptr<SpellLexicon> lexicon = opener_ ? opener_(name) : nullptr;
    if (!lexicon) {
        return kNoLexicon;
    }
    lexicons_.emplace(++last_lexicon_, std::move(lexicon));
    return last_lexicon_;
}

std::vector<int32_t> SpellingKit::Lexicons(int16_t session) const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> numbers;
    if (IsOpen(session)) {
        for (const auto& [number, lexicon] : lexicons_) {
            numbers.push_back(number);
        }
    }
    return numbers;
}

int32_t SpellingKit::Check(int16_t session, const SpellBuffer& text, std::size_t& pos,
                           std::string& problem, std::string& other) const {
    std::lock_guard lock(mutex_);
    if (!IsOpen(session)) {
        return kNotOpen;
    }
    for (auto word = text.WordFrom(pos); word; word = text.WordFrom(word->end)) {
        const std::string_view spelt = text.Of(*word);
        if (HasDigit(spelt) || text.InAddress(*word)) {
            continue;
        }
        other.clear();
        int32_t status = 0;
        const auto before = text.WordBefore(word->start);
        if (before && EqualsNoCase(text.Of(*before), spelt, 1)) {
            status = kSpellDoubledWord;
        } else {
            status = Judge(spelt, other);
        }
        if (status != 0) {
            pos = word->start;
            problem = spelt;
            return status;
        }
    }
    pos = text.Text().size();
    return kSpellEndOfText;
}

int32_t SpellingKit::Judge(std::string_view word, std::string& other) const {
    const std::string lower = ToLower(word);
    for (const auto& [number, lexicon] : lexicons_) {
        std::optional<LexiconEntry> entry = lexicon->Find(word);
        if (!entry && lower != word && IsCaseOf(word)) {
            entry = lexicon->Find(lower);
            if (entry) {
                entry->other = InCaseOf(word, entry->other);
            }
        }
        if (!entry) {
            continue;
        }
        switch (entry->action) {
            case kLexiconAutoChange:
                other = entry->other;
                return kSpellAutoChange;
            case kLexiconConditionalChange:
                other = entry->other;
                return kSpellConditionalChange;
            default:
                return 0;
        }
    }
    // Right but for its case.
    for (const std::string& variant : {lower, Capitalized(word)}) {
        if (variant == word) {
            continue;
        }
        for (const auto& [number, lexicon] : lexicons_) {
            const std::optional<LexiconEntry> entry = lexicon->Find(variant);
            if (entry && entry->action == kLexiconIgnore) {
                other = variant;
                return kSpellMisspelled | kSpellUncapped;
            }
        }
    }
    return kSpellMisspelled;
}

std::vector<std::string> SpellingKit::Suggest(int16_t session, std::string_view word,
                                              int32_t depth) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> words;
    if (!IsOpen(session)) {
        return words;
    }
    const std::size_t wanted =
        std::min(kMaxSuggestions, static_cast<std::size_t>(std::max(depth, 0)) / 5);
    std::size_t bytes = 1;  // the empty word at the end
    for (const auto& [number, lexicon] : lexicons_) {
        for (std::string& suggestion : lexicon->Suggest(word)) {
            if (words.size() >= wanted || bytes + suggestion.size() + 1 > kSuggestionBytes) {
                return words;
            }
            if (std::find(words.begin(), words.end(), suggestion) == words.end()) {
                bytes += suggestion.size() + 1;
                words.push_back(std::move(suggestion));
            }
        }
    }
    return words;
}

int32_t SpellingKit::UserLexicon(int16_t session) const {
    std::lock_guard lock(mutex_);
    if (!IsOpen(session)) {
        return kNotOpen;
    }
    for (const auto& [number, lexicon] : lexicons_) {
        if (lexicon->Writable()) {
            return number;
        }
    }
    return kNoLexicon;
}

int32_t SpellingKit::AddToLexicon(int16_t session, int32_t lexicon, std::string_view word,
                                  char action, std::string_view other) {
    return ChangeLexicon(session, lexicon, [&](SpellLexicon& found) {
        return found.Add(word, {action, std::string(other)});
    });
}

int32_t SpellingKit::KeepLexiconIn(int16_t session, int32_t lexicon,
                                   const std::filesystem::path& file) {
    return ChangeLexicon(session, lexicon, [&](SpellLexicon& found) { return found.KeepIn(file); });
}

int32_t SpellingKit::ChangeLexicon(int16_t session, int32_t lexicon,
                                   const std::function<bool(SpellLexicon&)>& change) {
    std::lock_guard lock(mutex_);
    if (!IsOpen(session)) {
        return kNotOpen;
    }
    auto found = lexicons_.find(lexicon);
    if (found == lexicons_.end()) {
        return kNoLexicon;
    }
    return change(*found->second) ? 0 : kRefused;
}

}  // namespace torvex
