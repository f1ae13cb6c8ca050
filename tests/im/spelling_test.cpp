#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "im/chat_rich_edit.h"
#include "im/spell_buffer.h"
#include "im/spell_checker.h"
#include "im/spelling_kit.h"
#include "im/ui/spell_check_dlg.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

TEST(SpellCheckerTest, OpensTheSixLexiconsInOrderAndStopsAtTheFirstThatFails) {
    std::vector<std::string> tried;
    std::string failing;
    SpellingKit kit([&](const std::string& name) -> std::unique_ptr<SpellLexicon> {
        tried.push_back(name);
        if (name == failing) {
            return nullptr;
        }
        return std::make_unique<WordListLexicon>(false);
    });
    SpellChecker checker(kit);
    EXPECT_TRUE(checker.Open());
    EXPECT_THAT(tried, ElementsAre("!!userdic.tlx!!", "!!correct.tlx!!", "!!ssceam.tlx!!",
                                   "!!ssceam2.clx!!", "!!accent.tlx!!", "!!tech.tlx!!"));
    EXPECT_EQ(kit.Lexicons(checker.Session()).size(), 6u);
    checker.Close();
    EXPECT_THAT(kit.Lexicons(checker.Session()), IsEmpty());

    // The third fails: the first two are open, the rest not tried, and the core then closes.
    tried.clear();
    failing = "!!ssceam.tlx!!";
    EXPECT_FALSE(checker.Open());
    EXPECT_THAT(tried, ElementsAre("!!userdic.tlx!!", "!!correct.tlx!!", "!!ssceam.tlx!!"));
    EXPECT_EQ(kit.Lexicons(checker.Session()).size(), 2u);
    checker.Close();
    EXPECT_THAT(kit.Lexicons(checker.Session()), IsEmpty());
}

TEST(SpellCheckerTest, TheProgramsOwnLexiconsAllOpenOnThisMachine) {
    SpellChecker checker;
    ASSERT_TRUE(checker.Open());
    EXPECT_EQ(checker.Kit().Lexicons(checker.Session()).size(), 6u);
    EXPECT_GE(checker.Kit().UserLexicon(checker.Session()), 0);
    checker.Close();
}

TEST(SpellBufferTest, TheBufferLeavesRoomForLongerWords) {
    EXPECT_EQ(SpellBuffer::SizeFor(10), 266u);
    EXPECT_EQ(SpellBuffer::SizeFor(2000), 2400u);
    SpellBuffer buffer("a b");
    EXPECT_EQ(buffer.Size(), 259u);
    EXPECT_EQ(buffer.ReplaceWord(2, std::string(254, 'x')), 0);
    EXPECT_LT(buffer.ReplaceWord(2, std::string(258, 'y')), 0);  // no room for its zero byte
    EXPECT_LT(buffer.ReplaceWord(1, "z"), 0);                    // no word begins there
}

TEST(SpellBufferTest, WordsAreLettersWithTheirApostrophes) {
    SpellBuffer buffer("don't  caf\xC3\xA9-bar, x2 the\tthe\nthe");
    std::vector<std::string> words;
    for (auto word = buffer.WordFrom(0); word; word = buffer.WordFrom(word->end)) {
        words.emplace_back(buffer.Of(*word));
    }
    EXPECT_THAT(words, ElementsAre("don't", "caf\xC3\xA9", "bar", "x2", "the", "the", "the"));
    EXPECT_EQ(buffer.WordFrom(2)->start, 7u);  // from inside a word: the next one
    const auto tab = *buffer.WordFrom(24);
    EXPECT_EQ(buffer.Of(*buffer.WordBefore(tab.start)), "the");
    EXPECT_FALSE(buffer.WordBefore(buffer.WordFrom(tab.end)->start));  // a line end between
    std::string deleted;
    EXPECT_EQ(buffer.DeleteWord(tab.start, deleted), 24);
    EXPECT_EQ(deleted, "\tthe");
    EXPECT_EQ(buffer.Text(), "don't  caf\xC3\xA9-bar, x2 the\nthe");
}

class SpellingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(checker.Open()); }
    void TearDown() override { checker.Close(); }

    SpellChecker checker;
};

TEST_F(SpellingTest, EachKindOfProblemIsReported) {
    struct Case {
        const char* text;
        int32_t status;
        const char* problem;
        const char* other;
        std::size_t position;  // kEnd: the text's end
    };
    constexpr std::size_t kEnd = ~std::size_t{0};
    const Case cases[] = {
        {"Hello world, it's fine.", kSpellEndOfText, "", "", kEnd},
        {"Say Helo now", kSpellMisspelled, "Helo", "", 4},
        {"I saw teh cat", kSpellAutoChange, "teh", "the", 6},
        {"Teh end", kSpellAutoChange, "Teh", "The", 0},
        {"see you monday", kSpellMisspelled | kSpellUncapped, "monday", "Monday", 8},
        {"and the the cat", kSpellDoubledWord, "the", "", 8},
        {"I think youre right", kSpellConditionalChange, "youre", "you're", 8},
        {"call 555 1234 or http://exampel.com/foo or joe@exampel.com or www.exampel.com",
         kSpellEndOfText, "", "", kEnd},
        {"lol brb, the SIP codec in my caf\xC3\xA9", kSpellEndOfText, "", "", kEnd},
    };
    for (const Case& c : cases) {
        SpellBuffer buffer(c.text);
        std::size_t position = 0;
        std::string problem;
        std::string other;
        EXPECT_EQ(checker.Kit().Check(checker.Session(), buffer, position, problem, other),
                  c.status)
            << c.text;
        if (c.status != kSpellEndOfText) {
            EXPECT_EQ(problem, c.problem) << c.text;
            EXPECT_EQ(other, c.other) << c.text;
        }
        EXPECT_EQ(position, c.position == kEnd ? buffer.Text().size() : c.position) << c.text;
    }
    const auto suggestions = checker.Kit().Suggest(checker.Session(), "Helo", 50);
    EXPECT_THAT(suggestions, Contains("Hello"));
    EXPECT_LE(suggestions.size(), 10u);
}

// The dialog over an input box, driven by a script as the user would.
class SpellCheckDlgTest : public SpellingTest {
protected:
    int Run(const std::string& text, platform::HeadlessFormDialog::Script script) {
        compose.SetContent(text);
        toolkit.dialog_script = std::move(script);
        const LifeMark window;
        SpellCheckDlg dialog(toolkit, nullptr, window, compose, checker);
        return dialog.DoModal();
    }

    std::string Composed() {
        std::string out;
        compose.StreamOut(out, false);
        return out;
    }

    platform::HeadlessUiToolkit toolkit;
    ChatRichEdit compose{toolkit, 65535};
};

TEST_F(SpellCheckDlgTest, ATextWithoutProblemsClosesAtOnceWithOk) {
    bool shown = false;
    EXPECT_EQ(Run("All is well here.", [&](platform::HeadlessFormDialog&) { shown = true; }),
              platform::kDialogOk);
    EXPECT_FALSE(shown);
}

TEST_F(SpellCheckDlgTest, ADoubledWordIsReportedAndChangeDeletesTheSecond) {
    EXPECT_EQ(Run("He said the the word",
                  [&](platform::HeadlessFormDialog& dialog) {
                      EXPECT_EQ(dialog.Title(), "Check Spelling");
                      std::map<int, std::string> buttons;
                      for (const platform::FormControl& control : dialog.Controls()) {
                          if (control.kind == platform::FormControl::Kind::kButton) {
                              buttons[control.id] = control.text;
                          }
                      }
                      EXPECT_THAT(buttons,
                                  ElementsAre(Pair(2, "Cancel"), Pair(1000, "Ignore"),
                                              Pair(1001, "Ignore All"), Pair(1002, "Change"),
                                              Pair(1003, "Change All"), Pair(1004, "Suggest")));
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kProblemKind), "Doubled word:");
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kProblemWord), "the");
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kChangeTo), "");
                      EXPECT_THAT(dialog.ListItems(SpellCheckDlg::kSuggestions), IsEmpty());
                      EXPECT_EQ(compose.Control().Selection(), (platform::TextSpan{12, 15}));
                      dialog.Press(SpellCheckDlg::kChange);
                  }),
              platform::kDialogOk);
    EXPECT_EQ(Composed(), "He said the word");
}

TEST_F(SpellCheckDlgTest, IgnoreAllSilencesLaterOccurrences) {
    std::vector<std::string> reported;
    EXPECT_EQ(Run("Zorp met Zorp and Zorp",
                  [&](platform::HeadlessFormDialog& dialog) {
                      reported.push_back(dialog.Text(SpellCheckDlg::kProblemWord));
                      dialog.Press(SpellCheckDlg::kIgnoreAll);
                  }),
              platform::kDialogOk);
    EXPECT_THAT(reported, ElementsAre("Zorp"));
    EXPECT_EQ(Composed(), "Zorp met Zorp and Zorp");
    // Ignore passes one occurrence only.
    std::vector<std::string> kinds;
    EXPECT_EQ(Run("Blarg met Blarg",
                  [&](platform::HeadlessFormDialog& dialog) {
                      dialog.Press(SpellCheckDlg::kIgnore);
                      kinds.push_back(dialog.Text(SpellCheckDlg::kProblemKind));
                      dialog.Press(SpellCheckDlg::kCancel);
                  }),
              platform::kDialogCancel);
    EXPECT_THAT(kinds, ElementsAre("Not in dictionary:"));
}

// The place of the word among the dialog's suggestions.
int SuggestionIndex(const platform::HeadlessFormDialog& dialog, const std::string& word) {
    const auto items = dialog.ListItems(SpellCheckDlg::kSuggestions);
    const auto found = std::find(items.begin(), items.end(), word);
    EXPECT_NE(found, items.end()) << word;
    return static_cast<int>(found - items.begin());
}

TEST_F(SpellCheckDlgTest, ChangeTakesTheSuggestionAndKeepsTheFormat) {
    EXPECT_EQ(Run("{\\rtf1 caf\\'e9 \\b Helo\\b0  wrold}",
                  [&](platform::HeadlessFormDialog& dialog) {
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kProblemKind), "Not in dictionary:");
                      // The first suggestion is chosen; choosing another fills "Change To".
                      EXPECT_EQ(dialog.SelectedListItem(SpellCheckDlg::kSuggestions), 0);
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kChangeTo),
                                dialog.ListItem(SpellCheckDlg::kSuggestions, 0));
                      dialog.ChooseListItem(SpellCheckDlg::kSuggestions,
                                            SuggestionIndex(dialog, "Hello"));
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kChangeTo), "Hello");
                      dialog.Press(SpellCheckDlg::kChange);
                      // A double click changes at once.
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kProblemWord), "wrold");
                      dialog.DoubleClickListItem(SpellCheckDlg::kSuggestions,
                                                 SuggestionIndex(dialog, "world"));
                  }),
              platform::kDialogOk);
    EXPECT_EQ(Composed(), "caf\xC3\xA9 Hello world");
    EXPECT_TRUE(compose.Control().Content().FormatAt(6).bold);
    EXPECT_FALSE(compose.Control().Content().FormatAt(11).bold);
}

TEST_F(SpellCheckDlgTest, AutomaticAndChangeAllChangesReachTheInputBox) {
    EXPECT_EQ(Run("teh Blarg saw teh Blarg",
                  [&](platform::HeadlessFormDialog& dialog) {
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kProblemWord), "Blarg");
                      dialog.Type(SpellCheckDlg::kChangeTo, "Bob");
                      dialog.Press(SpellCheckDlg::kChangeAll);
                  }),
              platform::kDialogOk);
    EXPECT_EQ(Composed(), "the Bob saw the Bob");
    // A word with no suggestion keeps itself as "Change To"; Suggest asks again, deeper.
    EXPECT_EQ(Run("Xqzv",
                  [&](platform::HeadlessFormDialog& dialog) {
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kChangeTo), "Xqzv");
                      dialog.Press(SpellCheckDlg::kSuggest);
                      dialog.Press(SpellCheckDlg::kChange);
                  }),
              platform::kDialogCancel);
    EXPECT_EQ(Composed(), "Xqzv");
}

// What Ignore All and Change All teach is kept in the user's own file, owner-only, and known
// again when the same user signs in anew; another user's file knows nothing of it.
TEST_F(SpellCheckDlgTest, WhatTheUserTaughtLastsIntoTheNextSignInOfTheSameUserOnly) {
    testing::TempFolder folder;
    const std::filesystem::path alice = folder.Path() / "alice" / "userdic.tlx";
    const std::filesystem::path bob = folder.Path() / "bob" / "userdic.tlx";
    std::filesystem::create_directories(alice.parent_path());
    std::filesystem::create_directories(bob.parent_path());
    ASSERT_TRUE(checker.KeepUserLexiconIn(alice));
    EXPECT_EQ(std::filesystem::status(alice).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Run("Zorp met Blarg",
                  [&](platform::HeadlessFormDialog& dialog) {
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kProblemWord), "Zorp");
                      dialog.Press(SpellCheckDlg::kIgnoreAll);
                      EXPECT_EQ(dialog.Text(SpellCheckDlg::kProblemWord), "Blarg");
                      dialog.Type(SpellCheckDlg::kChangeTo, "Bob");
                      dialog.Press(SpellCheckDlg::kChangeAll);
                  }),
              platform::kDialogOk);
    EXPECT_EQ(Composed(), "Zorp met Bob");

    // Signed out, and in again. The words reported, each ignored once (a press after the
    // dialog ended changes nothing, so the last word stays).
    const auto reported = [&](const std::string& text) {
        std::vector<std::string> words;
        Run(text, [&](platform::HeadlessFormDialog& dialog) {
            for (int press = 0; press < 4; ++press) {
                const std::string word = dialog.Text(SpellCheckDlg::kProblemWord);
                if (words.empty() || words.back() != word) {
                    words.push_back(word);
                }
                dialog.Press(SpellCheckDlg::kIgnore);
            }
        });
        return words;
    };
    checker.Close();
    ASSERT_TRUE(checker.Open());
    EXPECT_THAT(reported("Zorp met Blarg"), ElementsAre("Zorp", "Blarg"));
    ASSERT_TRUE(checker.KeepUserLexiconIn(alice));
    EXPECT_THAT(reported("Zorp met Blarg"), IsEmpty());
    EXPECT_EQ(Composed(), "Zorp met Bob");

    // Bob signs in on the same machine: his own file, which knows neither word.
    checker.Close();
    ASSERT_TRUE(checker.Open());
    ASSERT_TRUE(checker.KeepUserLexiconIn(bob));
    EXPECT_THAT(reported("Zorp met Blarg"), ElementsAre("Zorp", "Blarg"));
}

// The user's list holds only lines it can read back: a word it could not hold is refused, and a
// file that is no list of words keeps nothing.
TEST(WordListLexiconTest, TheKeptListReadsBackAndRefusesWhatALineCannotHold) {
    testing::TempFolder folder;
    const std::filesystem::path file = folder.Path() / "userdic.tlx";
    WordListLexicon lexicon(true);
    ASSERT_TRUE(lexicon.Add("early", {}));
    ASSERT_TRUE(lexicon.KeepIn(file));
    EXPECT_TRUE(lexicon.Add("Zorp", {}));
    EXPECT_TRUE(lexicon.Add("teh", {kLexiconAutoChange, "the"}));
    for (const std::string bad : {"a\tb", "line\nbreak", "#hash", ""}) {
        EXPECT_FALSE(lexicon.Add(bad, {})) << bad;
        EXPECT_FALSE(lexicon.Add("fine", {kLexiconAutoChange, bad})) << bad;
    }
    EXPECT_FALSE(lexicon.Add(std::string(81, 'x'), {}));

    WordListLexicon again(true);
    ASSERT_TRUE(again.KeepIn(file));
    EXPECT_EQ(again.List(), "Zorp\nearly\nteh\tA\tthe\n");
    EXPECT_EQ(again.Find("teh"), (LexiconEntry{kLexiconAutoChange, "the"}));
    EXPECT_FALSE(again.Find("fine").has_value());

    // A list read back holds only what a line can hold again: a word that ends in a carriage
    // return (behind it a tab, or a zero byte) would lose it in the next reading.
    const std::string odd("good\nwrd\r\tA\tword\nfine\tA\tx\ry\nodd\r\0tail\n", 38);
    const std::unique_ptr<WordListLexicon> read = WordListLexicon::Parse(odd, true);
    EXPECT_EQ(read->List(), "good\n");
    EXPECT_EQ(WordListLexicon::Parse(read->List(), true)->List(), read->List());

    WordListLexicon fixed(false);
    EXPECT_FALSE(fixed.KeepIn(folder.Path() / "other.tlx"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "other.tlx"));
}

}  // namespace
}  // namespace torvex
