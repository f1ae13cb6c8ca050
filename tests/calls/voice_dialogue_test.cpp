// The spoken dialogue of the voice commands: what it says back and what it hands to the core for
// each run of phrases heard.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "calls/voice_dialogue.h"
#include "platform/command_grammar.h"
#include "platform/resources.h"

namespace torvex {
namespace {

// Reads the packed grammar on the first call and keeps it for the whole run, as the tests only
// match against it. If the resource is absent, Read is given an empty string.
const platform::CommandGrammar& Grammar() {
    static const platform::CommandGrammar grammar = [] {
        const auto packed = platform::ProgramResources().Find("GRAMMAR", 372);
        return platform::CommandGrammar::Read(packed ? std::string(packed->begin(), packed->end())
                                                     : std::string());
    }();
    return grammar;
}

// Writes what the dialogue does as lines: "say <prompt>", "post <id> <digits>", "stop".
class RecordingHost : public VoiceDialogue::Host {
public:
    bool Say(const std::string& prompt) override {
        if (prompt == fail_once) {
            // Clearing the text makes the failure happen once, so the next attempt at the same
            // prompt succeeds. This lets a case show what the dialogue kept after the failure.
            fail_once.clear();
            events.push_back("failed " + prompt);
            return false;
        }
        events.push_back("say " + prompt);
        return true;
    }
    // The digits are written only when there are some, so a plain command reads "post 1514" and a
    // number to call "post -1 123", with -1 in place of a command id.
    void PostCommand(int32_t id, const std::string& digits) override {
        events.push_back("post " + std::to_string(id) + (digits.empty() ? "" : " " + digits));
    }
    void StopHearing() override { events.push_back("stop"); }

    // Prompts, posts and stops share one list, so their order relative to each other is checked
    // too.
    std::vector<std::string> events;
    std::string fail_once;  // the first time this prompt is said it fails
};

// One run of phrases with all it should cause. The constructor's defaults let most cases give just
// the name, the phrases and the events; a case with a failing prompt must also spell out the mode,
// which comes before it.
struct DialogueCase {
    DialogueCase(const char* name, std::vector<std::string> heard, std::vector<std::string> events,
                 VoiceDialogue::Mode mode_after = VoiceDialogue::Mode::kCommand,
                 std::string fail_once = {})
        : name(name),
          heard(std::move(heard)),
          events(std::move(events)),
          mode_after(mode_after),
          fail_once(std::move(fail_once)) {}

    // Becomes part of the GoogleTest name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    // The words as spoken, one entry for each recognition. The same digits can end differently:
    // "one", "two", "three", "yes" posts 123 at once, while "go" in place of "yes" has them
    // refused and forgotten.
    std::vector<std::string> heard;
    // The complete and ordered result. For a confirmed "disable", "stop" has to come before "post
    // 1513", so hearing ends before the core gets the command.
    std::vector<std::string> events;
    // Command mode unless a case says otherwise: posting a number, refusing it or "reset" all lead
    // back to it. Only the case that ends on "go" with eleven digits stays in number mode, still
    // waiting for yes or no.
    VoiceDialogue::Mode mode_after;
    // What a failure costs depends on the prompt. If "Executing the command" fails, the offer or
    // the digits stay for the next yes; if "Did you mean" fails, the offer is dropped and a yes
    // only gets "Please Say the command again".
    std::string fail_once;
};

// Both "zero" and "oh" stand for 0, so the eleven words are posted as 00123456789 and both are
// read back as "zero".
const std::vector<std::string> kElevenDigits = {"zero", "oh",  "one",   "two",   "three", "four",
                                                "five", "six", "seven", "eight", "nine"};

// Joins two runs of phrases. The first is taken by value, so a shared list such as kElevenDigits
// is never changed. Then(Then({"dial"}, kElevenDigits), {"go", "yes"}) gives 1 + 11 + 2 = 14
// phrases.
std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

class VoiceDialogueTest : public testing::TestWithParam<DialogueCase> {};

// Feeds the phrases to a new dialogue on the test's own thread, so no waiting is needed and the
// events are complete when the loop ends.
TEST_P(VoiceDialogueTest, SaysAndPostsWhatThePhrasesAskFor) {
    const DialogueCase& c = GetParam();
    RecordingHost host;
    host.fail_once = c.fail_once;
    VoiceDialogue dialogue(host);
    for (const std::string& words : c.heard) {
        // The id comes from the real grammar, not from the case, so a phrase whose id changes
        // there shows up here too. The words go along because the offer repeats them as spoken,
        // leading words included.
        dialogue.OnRecognition({words, Grammar().Match(words)});
    }
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(dialogue.CurrentMode(), c.mode_after);
}

constexpr auto kNumber = VoiceDialogue::Mode::kNumber;

// The cases fix when an offer lives and ends. "address book" is offered and kept; "no" leaves it,
// so a later "yes" still posts 1514, and that yes uses it up, so the next one only asks again.
// "dial" drops a waiting offer. While dialling, "address book", a second "dial" and "Please two"
// are ignored, so one and two give 12. After a read-back "no" does cancel: the digits are gone and
// a new "dial", "two", "yes" posts just 2.
INSTANTIATE_TEST_SUITE_P(
    Phrases, VoiceDialogueTest,
    testing::Values(
        DialogueCase{"ACommandIsOfferedAndWaitsForYes",
                     {"address book"},
                     {"say Did you mean", "say address book"}},
        DialogueCase{"YesRunsItOnceThenAsksAgain",
                     {"address book", "yes", "yes"},
                     {"say Did you mean", "say address book", "say Executing the command",
                      "post 1514", "say Please Say the command again"}},
        DialogueCase{
            "NoLeavesTheOfferForALaterYes",
            {"address book", "no", "yes"},
            {"say Did you mean", "say address book", "say Executing the command", "post 1514"}},
        DialogueCase{"LeadingWordsAreOfferedAsAWhole",
                     {"Please open address book", "yes"},
                     {"say Did you mean", "say Please open address book",
                      "say Executing the command", "post 1514"}},
        DialogueCase{
            "ElevenDigitsAreReadBackAndDialledOnYes",
            Then(Then({"dial"}, kElevenDigits), {"go", "yes"}),
            {"say Did you mean", "say zero zero one two three four five six seven eight nine ",
             "say Executing the command", "post -1 00123456789"}},
        DialogueCase{
            "ElevenDigitsAndGoWaitForTheAnswer",
            Then(Then({"dial"}, kElevenDigits), {"go"}),
            {"say Did you mean", "say zero zero one two three four five six seven eight nine "},
            kNumber},
        DialogueCase{
            "NoAfterTheReadBackCancelsTheNumber",
            Then(Then({"dial"}, kElevenDigits), {"go", "no", "dial", "two", "yes"}),
            {"say Did you mean", "say zero zero one two three four five six seven eight nine ",
             "say Not a valid Number, Please say again", "say Executing the command", "post -1 2"}},
        DialogueCase{
            "TooFewDigitsOnGoAreRefusedAndForgotten",
            {"dial", "one", "two", "three", "go", "dial", "four", "yes"},
            {"say Not a valid Number, Please say again", "say Executing the command", "post -1 4"}},
        DialogueCase{"YesWithoutGoDialsAtOnce",
                     {"dial", "one", "two", "three", "yes"},
                     {"say Executing the command", "post -1 123"}},
        DialogueCase{"OtherPhrasesAndDialAreIgnoredWhileDialling",
                     {"dial", "one", "address book", "dial", "Please two", "yes"},
                     {"say Executing the command", "post -1 12"}},
        DialogueCase{"DiallingForgetsTheOfferedCommand",
                     {"address book", "dial", "one", "yes", "yes"},
                     {"say Did you mean", "say address book", "say Executing the command",
                      "post -1 1", "say Please Say the command again"}},
        DialogueCase{
            "DisableStopsHearingAfterYes",
            {"disable", "yes"},
            {"say Did you mean", "say disable", "say Executing the command", "stop", "post 1513"}},
        DialogueCase{"ResetActsAtOnceInCommandMode", {"reset"}, {"post 1600"}},
        DialogueCase{"ResetLeavesDiallingWithNoDigits",
                     {"dial", "one", "reset", "yes", "dial", "two", "yes"},
                     {"post 1600", "say Please Say the command again", "say Executing the command",
                      "post -1 2"}},
        DialogueCase{
            "FinishVideoReachesTheCore",
            {"finish video", "yes"},
            {"say Did you mean", "say finish video", "say Executing the command", "post 1531"}},
        DialogueCase{"AConfirmedDigitOrKeywordPhraseDoesNothing",
                     {"Please one", "yes", "yes"},
                     {"say Did you mean", "say Please one", "say Please Say the command again"}},
        DialogueCase{"GoAndNoDoNothingInCommandMode", {"go", "no"}, {}},
        DialogueCase{"AFailedPromptKeepsTheOfferForTheNextYes",
                     {"address book", "yes", "yes"},
                     {"say Did you mean", "say address book", "failed Executing the command",
                      "say Executing the command", "post 1514"},
                     VoiceDialogue::Mode::kCommand,
                     "Executing the command"},
        DialogueCase{"AFailedOfferIsNotKept",
                     {"address book", "yes"},
                     {"failed Did you mean", "say Please Say the command again"},
                     VoiceDialogue::Mode::kCommand,
                     "Did you mean"},
        DialogueCase{"AFailedPromptOnYesKeepsTheDigits",
                     {"dial", "one", "yes", "yes"},
                     {"failed Executing the command", "say Executing the command", "post -1 1"},
                     VoiceDialogue::Mode::kCommand,
                     "Executing the command"}),
    [](const testing::TestParamInfo<DialogueCase>& info) { return info.param.name; });

// The grammar gives each phrase its command id, with or without the optional leading words.
TEST(CommandGrammarMatchTest, NamesTheCommandOfEachForm) {
    // An id of 0 means no match, also for part of a phrase and for empty text. Leading words count
    // only in their fixed order, and case matters: "Traffic" matches, "traffic" does not. In
    // "Please check check voicemail" the first "check" is a leading word and the second belongs to
    // the phrase. "oh" has the same id that a confirmed "disable" posts, so the id alone does not
    // tell those two apart.
    const struct {
        const char* words;
        int32_t id;
    } cases[] = {{"address book", 1514},
                 {"Please open check address book", 1514},
                 {"check voicemail", 1535},
                 {"Please check check voicemail", 1535},
                 {"oh", 1513},
                 {"sine out", 1522},
                 {"Traffic", 1520},
                 {"traffic", 0},
                 {"open Please address book", 0},
                 {"address", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Grammar().Match(c.words), c.id) << c.words;
    }
}

}  // namespace
}  // namespace torvex
