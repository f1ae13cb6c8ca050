/*
 * Drives the voice-mail screen without a window: links, form submits, timer ticks and service
 * answers go in, and the page text and two journals come out. The fake core notes requests and the
 * derived screen notes visible effects such as messages and timers. Nothing answers by itself, so
 * a test must deliver each reply, tick and submit in the order a running program would. Reading a
 * journal through the fixture empties it, so each check covers only what happened since the last
 * one.
 */
#include "calls/ui/voicemail_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calls/voicemail_box.h"
#include "foundation/message_strings.h"
#include "platform/message_box.h"
#include "service/message_events.h"
#include "shell/duplicate_string.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The core as the screen sees it; every request is kept in one journal.
class FakeVoicemailCore : public VoicemailCore {
public:
    std::vector<VoicemailEntry> Voicemails() override { return entries; }
    std::optional<VoicemailParty> ContactByCid(const std::string& cid) override {
        // Only Bob is known. "c-carol" and "A-stranger" find no contact, which lets the tests use
        // recipients and senders without a name.
        return cid == "c-bob" ? std::optional<VoicemailParty>({"Bob <B>", "bob"}) : std::nullopt;
    }
    std::optional<VoicemailParty> ContactByAid(const std::string& aid) override {
        return aid == "A-bob" ? ContactByCid("c-bob") : std::nullopt;
    }
    bool GetVoicemailFilePath(const std::string& id, std::string& path) override {
        asked.push_back("path " + id);
        // The path is filled in even when the answer is false, so the return value alone says
        // whether the file is there. No test adds to `local`, so a first play always has to fetch.
        path = "/vm/" + id + ".ogg";
        return local.count(id) != 0;
    }
    void PostGetVoicemail(const std::string& id) override { asked.push_back("fetch " + id); }
    bool PostDeleteVoicemail(const std::string& id) override {
        asked.push_back("delete " + id);
        // The id "gone" stands for a request that is refused straight away, as opposed to one that
        // fails later through an event.
        return id != "gone";
    }
    void PostForwardVoicemail(const std::string& cid, const std::string& id) override {
        asked.push_back("forward " + id + " to " + cid);
    }
    void PostSendVoicemail(const std::string& cid, const std::string& subject,
                           const std::string& file) override {
        asked.push_back("send " + file + " to " + cid + ": " + subject);
    }
    bool PlayVoicemailFile(const std::string& path) override {
        asked.push_back("play " + path);
        playing = true;
        return true;
    }
    // Not written to the journal; tests look at `playing` instead.
    void StopVoicemailFile() override { playing = false; }
    bool IsVoicemailPlaying() override { return playing; }
    bool SetVoicemailRecordFile(const std::string& path) override {
        asked.push_back("record file " + path);
        // An open recorder refuses a new file. The screen must then go on with the file it already
        // has.
        return !recorder_open;
    }
    bool PrepareVoicemailRecording(const std::string& path) override {
        asked.push_back("prepare " + path);
        // Stays set until StopVoicemailRecording. Ending a recording does not close the recorder,
        // so the two steps show up separately in the journal.
        recorder_open = true;
        return true;
    }
    bool StartVoicemailRecording() override {
        asked.push_back("start");
        return true;
    }
    bool EndVoicemailRecording(bool save) override {
        asked.push_back(save ? "end saved" : "end discarded");
        return true;
    }
    void StopVoicemailRecording() override {
        asked.push_back("stop recorder");
        recorder_open = false;
    }
    // Numbered names show which offer a sent file belongs to: r1 for the first, r2 for the second.
    std::string NewRecordFile() override { return "/tmp/r" + std::to_string(++files) + ".wav"; }
    std::optional<std::string> PickContact(platform::ChildWindow*) override { return picked; }

    std::vector<VoicemailEntry> entries;
    std::set<std::string> local;
    std::optional<std::string> picked = "c-carol";
    bool playing = false;
    bool recorder_open = false;
    int files = 0;
    std::vector<std::string> asked;
};

// Replaces what would need a window or a user. The screen's own logic runs unchanged and the
// effects are kept as lines.
class RecordedScreen : public VoicemailScreen {
public:
    using VoicemailScreen::VoicemailScreen;

    void ShowError(int32_t id) override { shown.push_back("error " + std::to_string(id)); }
    // Gives the same answer to every question, whatever its id, and leaves no line behind.
    int AskYesNo(int32_t) override { return answer; }
    void ShowProcessing() override { shown.push_back("processing"); }
    void HideProcessing() override { shown.push_back("hide processing"); }
    void StartTimer(uint32_t ms) override { shown.push_back("timer " + std::to_string(ms)); }
    void StopTimer() override {}
    // The request is only noted. In a page it would lead to OnSubmit with the form's fields, so
    // the tests make that call themselves through Submit.
    void SubmitForm(const std::string& form) override { shown.push_back("submit " + form); }
    void Redraw() override {}

    int answer = platform::kAnswerYes;
    std::vector<std::string> shown;
};

class VoicemailScreenTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        // One unheard entry from a known sender and one heard entry from an unknown one. The angle
        // brackets in the subject and in Bob's name are there to show that texts are escaped.
        core.entries = {{"v1", "12/01/2026 10:00:00", 0, "Call <me>", "A-bob"},
                        {"v2", "11/30/2026 09:00:00", 1, "Old", "A-stranger"}};
        screen = std::make_unique<RecordedScreen>(core, Templates());
    }

    std::string Page() {
        screen->Render();
        return screen->PageText();
    }
    // Delivers a service answer the way the shell would. Failures need no payload, so it is empty
    // unless given.
    void Event(const std::string& name, uint32_t code, uint32_t ok,
               platform::Payload payload = {}) {
        screen->OnEvent(name, code, ok, payload);
    }
    void LeaveFor(const std::string& cid) {
        Event("LEAVEVM", 0, 0, platform::Payload(DuplicateString(cid)));
    }
    void Submit(const std::string& button, const std::string& subject = "hello") {
        screen->OnSubmit({{"sub", subject}, {"submit", button}});
    }
    // The journals since the last look.
    std::vector<std::string> Asked() { return std::exchange(core.asked, {}); }
    std::vector<std::string> Shown() { return std::exchange(screen->shown, {}); }

    static bool Has(const std::string& page, const std::string& part) {
        return page.find(part) != std::string::npos;
    }

    FakeVoicemailCore core;
    std::unique_ptr<RecordedScreen> screen;
};

TEST_F(VoicemailScreenTest, RowsShowUnheardInBoldTheSenderAndEscapedTexts) {
    const std::string page = Page();
    EXPECT_TRUE(Has(page, "<b>1</b> new"));
    EXPECT_TRUE(Has(page, "<b>2</b> in all"));
    EXPECT_TRUE(Has(page, "<b>Bob &lt;B&gt;<span class=\"login\">&nbsp;(bob)</span></b>"));
    EXPECT_TRUE(Has(page, "<b>Call &lt;me&gt;</b>"));
    EXPECT_TRUE(Has(page, "<td>Old</td>"));
    EXPECT_TRUE(Has(page, "href=\"P:v1\">Play<"));
    // No row is marked while nothing plays, and the send form is absent until someone leaves a
    // voice mail.
    EXPECT_FALSE(Has(page, "bgcolor"));
    EXPECT_FALSE(Has(page, "name=\"sendvm\""));
}

TEST_F(VoicemailScreenTest, PlayingFetchesOnceThenUsesTheKnownFile) {
    EXPECT_TRUE(screen->OnLink("P:v1"));
    // The core is asked for a local file first, and the fetch follows only because it has none.
    EXPECT_THAT(Asked(), ElementsAre("path v1", "fetch v1"));
    EXPECT_THAT(Shown(), ElementsAre("processing"));
    // The answer carries the id and the path, and playback starts from this path, not from the one
    // the core gave earlier.
    Event("FETCHVMDATA", 0, 0,
          platform::Payload(std::unique_ptr<CoreEvent>(
              std::make_unique<VoicemailDataEvent>("v1", "/vm/fetched.ogg"))));
    EXPECT_THAT(Asked(), ElementsAre("play /vm/fetched.ogg"));
    EXPECT_THAT(Shown(), ElementsAre("timer 500"));
    std::string page = Page();
    EXPECT_TRUE(Has(page, "bgcolor=\"#ECECEC\""));
    EXPECT_TRUE(Has(page, "href=\"S:v1\">Stop<"));

    // Playback ends: the poll clears the row.
    screen->OnTimer(VoicemailScreen::kTimerId);
    // Still playing, so the tick sets the timer again. Once playback has ended, the next tick
    // clears the mark.
    EXPECT_THAT(Shown(), ElementsAre("timer 500"));
    core.playing = false;
    screen->OnTimer(VoicemailScreen::kTimerId);
    EXPECT_FALSE(Has(Page(), "bgcolor"));

    // Again: the known file, no request.
    EXPECT_TRUE(screen->OnLink("P:v1"));
    // Neither "path" nor "fetch" appears: the screen kept the path from the first answer.
    EXPECT_THAT(Asked(), ElementsAre("play /vm/fetched.ogg"));
    EXPECT_TRUE(screen->OnLink("S:v1"));
    EXPECT_FALSE(core.playing);
    // False means the link is not one of the screen's own.
    EXPECT_FALSE(screen->OnLink("http://example.org/"));
}

TEST_F(VoicemailScreenTest, FailedAnswersShowTheirOperationsMessage) {
    // The name picks the message, and for FETCHVM the code does too: 900 gives 10125 and 500 gives
    // 10126. The processing notice is hidden before each message.
    const std::vector<std::pair<std::string, uint32_t>> failures = {
        {"FETCHVM", 900}, {"FETCHVM", 500}, {"DELETEVM", 0}, {"FORWARDVM", 0}, {"SENDVM", 0}};
    for (const auto& [name, code] : failures) {
        Event(name, code, 0);
    }
    EXPECT_THAT(Shown(),
                ElementsAre("hide processing", "error 10125", "hide processing", "error 10126",
                            "hide processing", "error 10127", "hide processing", "error 10129",
                            "hide processing", "error 10128"));
}

TEST_F(VoicemailScreenTest, DeletingAndForwardingAskFirst) {
    // With "no" the link still counts as handled, but nothing is requested.
    screen->answer = platform::kAnswerNo;
    EXPECT_TRUE(screen->OnLink("D:v1"));
    screen->answer = platform::kAnswerYes;
    EXPECT_TRUE(screen->OnLink("D:gone"));
    EXPECT_TRUE(screen->OnLink("D:v2"));
    EXPECT_TRUE(screen->OnLink("F:v1"));
    core.picked.reset();
    EXPECT_TRUE(screen->OnLink("F:v2"));
    EXPECT_THAT(Asked(), ElementsAre("delete gone", "delete v2", "forward v1 to c-carol"));
    // Four links were confirmed or needed no confirmation, yet only two show the notice: deleting
    // v2 and forwarding v1. The refused "gone" shows none, and neither does the forward for which
    // no contact was picked.
    EXPECT_THAT(Shown(), ElementsAre("processing", "processing"));
}

TEST_F(VoicemailScreenTest, ALeftVoicemailIsRecordedCountedDownAndSent) {
    LeaveFor("c-bob");
    // The recorder is prepared when the form opens, so that RECORD only has to start it.
    EXPECT_THAT(Asked(), ElementsAre("prepare /tmp/r1.wav"));
    std::string page = Page();
    EXPECT_TRUE(Has(page, "name=\"sendvm\""));
    EXPECT_TRUE(Has(page, "Bob &lt;B&gt;"));
    EXPECT_TRUE(Has(page, "href=\"RECORD\""));
    // While the form is open the list's links do nothing.
    EXPECT_TRUE(screen->OnLink("P:v1"));
    // Send before recording sends nothing and keeps the form.
    Submit(" Send ");
    // Covers both the ignored play link and the early Send.
    EXPECT_THAT(Asked(), IsEmpty());

    EXPECT_TRUE(screen->OnLink("RECORD"));
    EXPECT_THAT(Asked(), ElementsAre("start"));
    // Starting also submits the form, so that a subject already typed is not lost when the page is
    // drawn again.
    EXPECT_THAT(Shown(), ElementsAre("timer 1000", "submit sendvm"));
    Submit(" Send ", "my <subject>");  // the subject is only kept
    EXPECT_THAT(Asked(), IsEmpty());
    // The countdown starts at 60 and drops by one a tick, so 51 ticks leave 9. The space before
    // the 9 in the check rules out a number such as 19.
    for (int second = 0; second < 51; ++second) {
        screen->OnTimer(VoicemailScreen::kTimerId);
    }
    page = Page();
    EXPECT_TRUE(Has(page, " 9 seconds remaining")) << page;
    EXPECT_TRUE(Has(page, "value=\"my &lt;subject&gt;\""));
    EXPECT_FALSE(Has(page, "href=\"RECORD\""));
    // A second offer while recording changes nothing.
    LeaveFor("c-carol");
    EXPECT_TRUE(Has(Page(), "Bob &lt;B&gt;"));
    // Throws away the lines so far, so that the submit checked below can only come from the last
    // ticks.
    Shown();
    for (int second = 0; second < 9; ++second) {
        screen->OnTimer(VoicemailScreen::kTimerId);
    }
    // The 60th tick reaches zero and submits the form by itself. The submit that follows ends the
    // recording and sends it.
    EXPECT_EQ(Shown().back(), "submit sendvm");
    Submit(" Send ", "my subject");
    // The recording is ended before the send, so the file is complete when it is handed over.
    EXPECT_THAT(Asked(), ElementsAre("end saved", "send /tmp/r1.wav to c-bob: my subject"));

    Event("SENDVM", 0, 1);
    // The recorder closes and the form goes away only after the service has confirmed the send.
    EXPECT_THAT(Asked(), ElementsAre("stop recorder"));
    EXPECT_FALSE(Has(Page(), "name=\"sendvm\""));
}

TEST_F(VoicemailScreenTest, ARecordingThatCouldNotBeEncodedIsKeptForAnotherSend) {
    LeaveFor("c-bob");
    screen->OnLink("RECORD");
    // The first submit answers the one RECORD asked for and just keeps the subject. The second is
    // the real send.
    Submit(" Send ");
    Submit(" Send ");
    Asked();
    Event("SENDVM", kVoicemailNotEncoded, 0);
    // No "stop recorder" here: the form and the recorded file have to stay for another attempt.
    EXPECT_THAT(Asked(), IsEmpty());
    EXPECT_TRUE(Has(Page(), "name=\"sendvm\""));
    Submit(" Send ", "again");
    // The same file goes out with the new subject, and without a second "end saved", because the
    // recording has already ended.
    EXPECT_THAT(Asked(), ElementsAre("send /tmp/r1.wav to c-bob: again"));
    Submit("Cancel ");
    // Cancelling discards the recording first and closes the recorder after that.
    EXPECT_THAT(Asked(), ElementsAre("end discarded", "stop recorder"));
    EXPECT_FALSE(Has(Page(), "name=\"sendvm\""));
}

TEST_F(VoicemailScreenTest, ASecondOfferWhileTheFormIsOpenOnlyChangesTheRecipient) {
    LeaveFor("c-bob");
    LeaveFor("c-carol");
    // The recorder is open: it keeps its file.
    EXPECT_THAT(Asked(), ElementsAre("prepare /tmp/r1.wav", "record file /tmp/r2.wav"));
    screen->OnLink("RECORD");
    Submit(" Send ");
    Submit(" Send ", "x");
    // The refused r2 is never used: the file prepared for Bob goes to Carol, the latest recipient.
    EXPECT_THAT(Asked(), ElementsAre("start", "end saved", "send /tmp/r1.wav to c-carol: x"));
}

}  // namespace
}  // namespace torvex
