/*
 * Walks the text of a chat's input box from problem to problem and lets the user decide on each.
 * buffer_ is a copy of that text and position_ a byte offset in it. CheckNext asks the kit for the
 * next problem, fills the dialog and selects the word in the input box; Ignore, Change and their
 * All forms act on it and call CheckNext again. Edits go to the buffer and the input box alike,
 * because ComposeSpan finds places in the box by counting characters in the buffer.
 */
#include "im/ui/spell_check_dlg.h"

#include <vector>

#include "platform/utf8.h"

namespace torvex {
namespace {

using Kind = platform::FormControl::Kind;

constexpr int kChangeToLabel = -1;
constexpr int kSuggestionsLabel = -2;
constexpr std::size_t kWordCharacters = 80;

// The dialog's face, in pixels.
constexpr int kWidth = 440;
constexpr int kHeight = 250;

std::vector<platform::FormControl> Controls() {
    // Left edge of the button column. The buttons are 30 high with gaps of 6, so each starts 36
    // below the one before, from 30 down to 210.
    const int buttons = 312;
    return {
        {SpellCheckDlg::kProblemKind, Kind::kLabel, "", {10, 10, 300, 30}},
        {SpellCheckDlg::kProblemWord, Kind::kEdit, "", {10, 32, 300, 60}},
        {kChangeToLabel, Kind::kLabel, "Change To:", {10, 66, 300, 86}},
        {SpellCheckDlg::kChangeTo, Kind::kEdit, "", {10, 88, 300, 116}},
        {kSuggestionsLabel, Kind::kLabel, "Suggestions:", {10, 122, 300, 142}},
        {SpellCheckDlg::kSuggestions, Kind::kList, "", {10, 144, 300, 240}},
        {SpellCheckDlg::kIgnore, Kind::kButton, "Ignore", {buttons, 30, 430, 60}, true},
        {SpellCheckDlg::kIgnoreAll, Kind::kButton, "Ignore All", {buttons, 66, 430, 96}},
        {SpellCheckDlg::kChange, Kind::kButton, "Change", {buttons, 102, 430, 132}},
        {SpellCheckDlg::kChangeAll, Kind::kButton, "Change All", {buttons, 138, 430, 168}},
        {SpellCheckDlg::kSuggest, Kind::kButton, "Suggest", {buttons, 174, 430, 204}},
        {SpellCheckDlg::kCancel, Kind::kButton, "Cancel", {buttons, 210, 430, 240}},
    };
}

const char* ProblemKind(int32_t status) {
    // The exact combination is tested before the lowest bit alone, so a capitalization problem
    // that has that bit set is not shown as an unknown word.
    if (status == (kSpellMisspelled | kSpellUncapped)) {
        return "Capitalization:";
    }
    if (status % 2 == 1) {
        return "Not in dictionary:";
    }
    if (status == kSpellConditionalChange) {
        return "Consider changing:";
    }
    if (status == kSpellDoubledWord) {
        return "Doubled word:";
    }
    return "";
}

}  // namespace

SpellCheckDlg::SpellCheckDlg(platform::UiToolkit& toolkit, platform::ChildWindow* parent,
                             const LifeMark& window, ChatRichEdit& compose, SpellChecker& checker)
    : parent_(parent),
      window_(window.Take()),
      compose_(compose),
      checker_(checker),
      dialog_(toolkit.CreateFormDialog()) {}

int SpellCheckDlg::DoModal() {
    return dialog_->RunModal(parent_, "Check Spelling", kWidth, kHeight, Controls(), *this);
}

void SpellCheckDlg::OnInitDialog() {
    platform::RichEdit& control = compose_.Control();
    buffer_ = SpellBuffer(control.TextRange(0, control.TextLength()));
    position_ = 0;
    CheckNext();
}

void SpellCheckDlg::OnButton(int id) {
    // The chat window can go away while the dialog is open, and compose_ must not be touched after
    // that.
    if (window_.Gone()) {
        Dialog().End(platform::kDialogCancel);
        return;
    }
    switch (id) {
        case kIgnore:
            Ignore();
            break;
        case kIgnoreAll:
            IgnoreAll();
            break;
        case kChange:
            Change();
            break;
        case kChangeAll:
            ChangeAll();
            break;
        case kSuggest:
            // Each press looks 10 deeper for the same word; CheckNext puts the depth back to the
            // kit's default at the next misspelling.
            depth_ += 10;
            FillSuggestions();
            break;
        case kCancel:
            Dialog().End(platform::kDialogCancel);
            break;
        default:
            break;
    }
}

void SpellCheckDlg::OnListSelect(int id) {
    const int chosen = Dialog().SelectedListItem(id);
    if (id == kSuggestions && chosen >= 0) {
        Dialog().SetText(kChangeTo, Dialog().ListItem(id, chosen));
    }
}

void SpellCheckDlg::OnListActivate(int id) {
    if (window_.Gone()) {
        Dialog().End(platform::kDialogCancel);
        return;
    }
    OnListSelect(id);
    // Without this test, a list with nothing selected would apply whatever Change To already
    // holds.
    if (id == kSuggestions && Dialog().SelectedListItem(id) >= 0) {
        Change();
    }
}

void SpellCheckDlg::CheckNext() {
    SpellingKit& kit = checker_.Kit();
    Dialog().SetBusy(true);
    std::string problem;
    std::string other;
    int32_t status = kit.Check(checker_.Session(), buffer_, position_, problem, other);
    // Automatic changes, in the buffer and in the input box alike.
    while (status == kSpellAutoChange) {
        const platform::TextSpan span = ComposeSpan(position_, problem);
        // The box is edited only when the buffer was, which keeps their character counts in step.
        if (buffer_.ReplaceWord(position_, other) >= 0) {
            compose_.Control().SetSelection(span.first, span.last);
            compose_.Control().ReplaceSelection(other);
        }
        // Stepping over the replacement keeps it from being checked in turn: from offset 10, a
        // replacement of 5 bytes leads to 15.
        position_ += other.size();
        status = kit.Check(checker_.Session(), buffer_, position_, problem, other);
    }
    Dialog().SetBusy(false);
    if (status == kSpellEndOfText || status < 0) {
        Dialog().End(status < 0 ? platform::kDialogCancel : platform::kDialogOk);
        return;
    }
    Dialog().SetText(kProblemKind, ProblemKind(status));
    // The limit counts characters, not bytes. IgnoreAll, ChangeAll and FillSuggestions read the
    // word back from this field.
    Dialog().SetText(kProblemWord,
                     problem.substr(0, platform::Utf8Offset(problem, kWordCharacters)));
    if (status % 2 == 1) {
        depth_ = kit.DefaultDepth();
        FillSuggestions();
    } else if (status == kSpellConditionalChange) {
        Dialog().SetListItems(kSuggestions, {other});
        Dialog().SelectListItem(kSuggestions, 0);
        Dialog().SetText(kChangeTo, other);
    } else if (status == kSpellDoubledWord) {
        // An empty Change To makes Change delete the word, which is the remedy for a doubled one.
        Dialog().SetListItems(kSuggestions, {});
        Dialog().SetText(kChangeTo, "");
    }
    const platform::TextSpan span = ComposeSpan(position_, problem);
    compose_.Control().SetSelection(span.first, span.last);
}

// Without suggestions, "Change To" holds the word itself, so that Change leaves it be.
void SpellCheckDlg::FillSuggestions() {
    const std::string word = Dialog().Text(kProblemWord);
    const std::vector<std::string> suggestions =
        checker_.Kit().Suggest(checker_.Session(), word, depth_);
    Dialog().SetListItems(kSuggestions, suggestions);
    if (suggestions.empty()) {
        Dialog().SetText(kChangeTo, word);
        return;
    }
    Dialog().SelectListItem(kSuggestions, 0);
    Dialog().SetText(kChangeTo, suggestions.front());
}

void SpellCheckDlg::Ignore() {
    // Moving past the word keeps the next check from stopping at it again.
    if (const auto word = buffer_.WordFrom(position_)) {
        position_ = word->end;
    }
    CheckNext();
}

void SpellCheckDlg::IgnoreAll() {
    SpellingKit& kit = checker_.Kit();
    const int32_t user = kit.UserLexicon(checker_.Session());
    if (user >= 0) {
        // position_ stays where it is, so the next check meets the same word and relies on this
        // entry to pass over it.
        kit.AddToLexicon(checker_.Session(), user, Dialog().Text(kProblemWord), kLexiconIgnore, "");
    }
    CheckNext();
}

void SpellCheckDlg::Change() {
    const std::string change_to = Dialog().Text(kChangeTo);
    const auto word = buffer_.WordFrom(position_);
    if (!change_to.empty()) {
        // Copied first, because ReplaceWord changes the buffer while the input box still holds the
        // old word, whose length the span needs.
        const std::string replaced = word ? std::string(buffer_.Of(*word)) : "";
        if (word && buffer_.ReplaceWord(position_, change_to) >= 0) {
            const platform::TextSpan span = ComposeSpan(word->start, replaced);
            compose_.Control().SetSelection(span.first, span.last);
            compose_.Control().ReplaceSelection(change_to);
        }
    } else {
        std::string deleted;
        const int32_t start = buffer_.DeleteWord(position_, deleted);
        if (start >= 0) {
            // The span starts where the deletion began and is measured with the text that
            // DeleteWord reports as removed, which the box still holds.
            position_ = static_cast<std::size_t>(start);
            const platform::TextSpan span = ComposeSpan(position_, deleted);
            compose_.Control().SetSelection(span.first, span.last);
            compose_.Control().ReplaceSelection(std::string_view());
        }
    }
    // A replacement leaves position_ unchanged, so the new word is checked as well.
    CheckNext();
}

void SpellCheckDlg::ChangeAll() {
    SpellingKit& kit = checker_.Kit();
    const std::string change_to = Dialog().Text(kChangeTo);
    const int32_t user = kit.UserLexicon(checker_.Session());
    if (!change_to.empty() && user >= 0) {
        // Nothing is replaced here: the next check is expected to report an automatic change for
        // the word, which the loop in CheckNext then carries out in the buffer and the box.
        kit.AddToLexicon(checker_.Session(), user, Dialog().Text(kProblemWord), kLexiconAutoChange,
                         change_to);
    }
    CheckNext();
}

// The buffer holds the input box's text as it stands, so characters can be counted in it.
platform::TextSpan SpellCheckDlg::ComposeSpan(std::size_t start, std::string_view text) const {
    // start counts bytes while the input box counts characters: in "né teh" the last word starts
    // at byte 4 but character 3, so its span is 3 to 6.
    const std::string_view before = std::string_view(buffer_.Text()).substr(0, start);
    const auto first = static_cast<int32_t>(platform::Utf8Length(before));
    return {first, first + static_cast<int32_t>(platform::Utf8Length(text))};
}

}  // namespace torvex
