// The chat window of another IM network without a display: its header per network, the typing
// notices both ways against a clock of the test's own, what it hands the network for what the
// user types, how it shows what arrives, and conferences.

#include "im/ui/im_chat_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "foundation/settings.h"
#include "im/emoticon_tables.h"
#include "platform/file_registry.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/headless/model_rich_edit.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// Stands in the transcript's plain text wherever a picture is shown.
constexpr char kPicture[] = "\xEF\xBF\xBC";

// Keeps what the window asked of the core, one line per request, and plays the network.
class JournalCore : public ImChatWindowCore {
public:
    // Hands out a copy, so trimming it leaves the snapshot whole for the next call. A contact with
    // another id is removed, which makes the window treat the sender as unknown, and members are
    // given only for a conference.
    ImChatSnapshot ReadNetwork(int32_t /*network*/, const std::string& contact_id,
                               const std::string& conference_id) override {
        ImChatSnapshot copy = snapshot;
        if (!copy.contact || copy.contact->id != contact_id) {
            copy.contact.reset();
        }
        if (conference_id.empty()) {
            copy.members.clear();
        }
        return copy;
    }
    // The pointer must be set before a window asks for it; the fixture's constructor does that.
    Settings& GetSettings() override { return *settings; }
    SpellChecker* GetSpellChecker() override { return nullptr; }

    void SendImNetworkMessage(int32_t network, const std::string& contact,
                              const std::string& text) override {
        Note("send " + std::to_string(network) + " " + contact, text);
    }
    void SendImConferenceMessage(int32_t network, const std::string& conference,
                                 const std::string& text) override {
        Note("conference " + std::to_string(network) + " " + conference, text);
    }
    void SendImTyping(int32_t network, const std::string& contact) override {
        Note("typing " + std::to_string(network) + " " + contact, "");
    }
    void SendImNudge(int32_t network, const std::string& contact) override {
        Note("nudge " + std::to_string(network) + " " + contact, "");
    }
    void ImConferenceAction(int32_t network, const std::string& conference,
                            int32_t action) override {
        Note("action " + std::to_string(network) + " " + conference + " " + std::to_string(action),
             "");
    }
    void PostSpeak(const std::string& text) override { Note("speak", text); }
    void PlayImSound() override { Note("chime", ""); }
    // Kept apart from the journal, so tests can compare the requests to the network and the
    // closing of the window separately.
    void CloseServiceChat(const std::string& key) override { closed.push_back(key); }
    void OpenServicePage(const std::string& path) override { Note("page " + path, ""); }

    // Both lists grow together, so texts[i] belongs to journal[i]. Requests without a text add an
    // empty one to keep them in step.
    void Note(const std::string& request, const std::string& text) {
        journal.push_back(request);
        texts.push_back(text);
    }

    ImChatSnapshot snapshot;
    Settings* settings = nullptr;
    std::vector<std::string> journal;
    std::vector<std::string> texts;
    std::vector<std::string> closed;
};

// The templates, each showing its placeholders plainly.
void Templates(std::string_view name, std::string& out) {
    // The brackets around a placeholder make an empty value visible: "typing=[]" shows that the
    // notice is gone, which a bare value could not.
    if (name == "IMSINGLEOTHER.HTM") {
        out = "pic=:PIC: state=:STATE: name=:NAME: speak=:SPEAK: typing=[:TYPING:]";
    } else if (name == "IMMULTIOTHER.HTM") {
        out = "answer=[:ANSWER:] state=:STATE: name=:NAME:";
    } else if (name == "IMPARTICIPANTS.HTM") {
        out = "who=:WHO:";
    } else if (name == "IMMULTIPARTICIPANT.HTM") {
        // Used once per participant, so the rows join without a gap: two members give
        // "[sam][tom]".
        out = "[:NAME::STATUS::TRCOLOR:]";
    } else {
        out.clear();
    }
}

// The declaration order matters, because the window takes references to the core, toolkit and
// loop, and the settings take the registry. Each has to be built before its user and destroyed
// after it.
class ImChatWindowTest : public ::testing::Test {
protected:
    // Runs after the member initialisers, so the window has already loaded its frame when the
    // strings, settings and snapshot are put in place. The rebuilds in Open and OpenConference
    // come later and see them.
    ImChatWindowTest() {
        LoadStrings();
        settings.SetLogin("alice");
        core.settings = &settings;
        // Differs from the login in the settings and from both texts below, so a page or
        // transcript shows which of the names was used.
        core.snapshot.login = "alice-login";
        core.snapshot.texts[0] = "Alice on MSN";
        core.snapshot.texts[1] = "Alice on Talk";
        // The name holds markup, which lets the tests tell an escaped name in the header from the
        // plain one in the transcript.
        core.snapshot.contact = ImChatContact{"sam", "Sam <b>S</b>", 0, false};
        // The empty member is there to be left out of the participants page.
        core.snapshot.members = {"sam", "", "tom"};
    }

    ImChatWindow& Open(int32_t network, const std::string& key = "sam") {
        window.SetConversation(key, network);
        // The rebuild is only queued here; the page is not ready until the loop has run it.
        window.PostRebuild();
        loop.RunPending();
        return window;
    }

    ImChatWindow& OpenConference(bool accepted) {
        // The key is the conference id here, and the contact sam is passed separately.
        window.SetConversation("conf-1", 1);
        window.SetConference("sam", accepted);
        window.PostRebuild();
        loop.RunPending();
        return window;
    }

    // At the end of the input box.
    void Type(const std::string& text) {
        platform::RichEdit& input = window.Input().Control();
        // With an empty selection at the end, the replacement becomes an insertion. The caret is
        // set to the end again afterwards, so that a picture inserted next follows the text.
        input.SetSelection(input.TextLength(), input.TextLength());
        input.ReplaceSelection(text);
        input.SetSelection(input.TextLength(), input.TextLength());
    }

    // A key typed into the input box.
    void Key() { static_cast<platform::ModelRichEdit&>(window.Input().Control()).Type("x"); }

    void Pass(std::chrono::milliseconds time) {
        // The clock moves before the loop runs, so that timers due at the new time fire in the
        // same call.
        now += time;
        loop.RunPending();
    }

    std::string TranscriptText() {
        std::string plain;
        window.Transcript().StreamOut(plain, false);
        return plain;
    }

    testing::TempFolder folder;
    platform::FileRegistry registry{folder.Path()};
    Settings settings{registry};
    // The loop and the window both read this one value, so timers and the window's own time checks
    // cannot drift apart. Tests move it only through Pass.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    platform::HeadlessLoop loop{[this] { return now; }};
    platform::HeadlessUiToolkit toolkit;
    JournalCore core;
    ImChatWindow window{core, toolkit, loop, &Templates, [this] { return now; }};
    // Declared after the window because it calls it while the members are being initialised.
    bool loaded = window.LoadFrame();
};

TEST_F(ImChatWindowTest, TheHeaderShowsTheContactsNameAndStateWordOfItsNetwork) {
    ASSERT_TRUE(loaded);
    struct Case {
        int32_t network;
        int32_t status;
        bool blocked;
        const char* state;
        const char* name;
    };
    // The meaning of a status depends on its network: 21 is online on network 2 but gives an empty
    // word on network 3. Network 1 shows the contact's id, the others the escaped display name,
    // and a block outranks the status, as the last row shows.
    const Case cases[] = {
        {1, 0, false, "STATE_ONLINE.BMP", "sam"},
        {1, 7, false, "STATE_BUSY.BMP", "sam"},
        {1, 99, false, "STATE_BUSY.BMP", "sam"},
        {1, 12, false, "STATE_OFFLINE.BMP", "sam"},
        {1, 999, false, "STATE_ONLINE.BMP", "sam"},
        {1, 0x5A55AA56, false, "STATE_OFFLINE.BMP", "sam"},
        {1, 10, false, "STATE_.BMP", "sam"},
        {2, 21, false, "STATE_ONLINE.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {2, 29, false, "STATE_ONLINE.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {2, 25, false, "STATE_BUSY.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {2, 28, false, "STATE_AWAY.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {2, 27, false, "STATE_OFFLINE.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {3, 31, false, "STATE_ONLINE.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {3, 32, false, "STATE_BUSY.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {3, 33, false, "STATE_AWAY.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {3, 34, false, "STATE_OFFLINE.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {3, 21, false, "STATE_.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {4, 16, false, "STATE_ONLINE.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {4, 40, false, "STATE_OFFLINE.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {4, 48, false, "STATE_AWAY.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
        {4, 16, true, "STATE_BLOCKED.BMP", "Sam &lt;b&gt;S&lt;/b&gt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.network) + " " + std::to_string(c.status));
        // Each case gets a new window, so no header state carries over from the row before.
        ImChatWindow made(core, toolkit, loop, &Templates);
        ASSERT_TRUE(made.LoadFrame());
        core.snapshot.contact->status = c.status;
        core.snapshot.contact->blocked = c.blocked;
        made.SetConversation("sam", c.network);
        made.PostRebuild();
        loop.RunPending();
        EXPECT_THAT(made.HeaderPage(), HasSubstr(std::string("state=") + c.state));
        // The template has a blank after the name, and including it keeps "sam" from matching the
        // start of a longer name.
        EXPECT_THAT(made.HeaderPage(), HasSubstr(std::string("name=") + c.name + " "));
        // Networks count from 1, so network 2 picks the second letter and expects
        // "/Images/IM/M.gif".
        EXPECT_THAT(made.HeaderPage(),
                    HasSubstr("/Images/IM/" + std::string(1, "YMGA"[c.network - 1]) + ".gif"));
    }
    // A sender outside the contact list shows by its id.
    core.snapshot.contact.reset();
    // ReadNetwork now returns no contact, so the state word is empty and the id takes the place of
    // the name in both header and title.
    Open(2, "stranger");
    EXPECT_THAT(window.HeaderPage(), HasSubstr("state=STATE_.BMP name=stranger "));
    EXPECT_EQ(window.Title(), "stranger - Instant Messaging");
}

TEST_F(ImChatWindowTest, TypingNoticesGoAtMostEvery2500MsAndShowFor3000MsAfterTheLast) {
    Open(2);
    // The keys fall at 0, 1000, 2499 and 2500 ms. The first sends a notice, the next two lie
    // within 2500 ms of it, and the last is exactly at the limit and sends again.
    Key();
    Pass(1000ms);
    Key();
    Pass(1499ms);
    Key();
    loop.RunPending();
    EXPECT_THAT(core.journal, ElementsAre("typing 2 sam"));
    Pass(1ms);
    Key();
    loop.RunPending();
    EXPECT_THAT(core.journal, ElementsAre("typing 2 sam", "typing 2 sam"));

    window.ShowTypingNotice();
    EXPECT_THAT(window.HeaderPage(), HasSubstr("Sam &lt;b&gt;S&lt;/b&gt; is typing a message"));
    Pass(2000ms);
    // The second notice restarts the time: after another 2999 ms, which is 4999 ms after the
    // first, it still shows, and one millisecond later it is gone.
    window.ShowTypingNotice();
    Pass(2999ms);
    EXPECT_TRUE(window.IsTypingShown());
    Pass(1ms);
    EXPECT_FALSE(window.IsTypingShown());
    EXPECT_THAT(window.HeaderPage(), HasSubstr("typing=[]"));
}

// Does both things that work in a one-to-one window, a key press and an arriving notice, and
// expects neither a request nor a change in the header.
TEST_F(ImChatWindowTest, AConferenceWindowNeitherSendsNorShowsTypingNotices) {
    OpenConference(true);
    Key();
    window.ShowTypingNotice();
    loop.RunPending();
    EXPECT_THAT(core.journal, IsEmpty());
    EXPECT_FALSE(window.IsTypingShown());
    EXPECT_THAT(window.HeaderPage(), Not(HasSubstr("is typing")));
}

// Two pictures inserted into the input box go to the network as their codes between blanks, in
// the order they were inserted, and show as pictures again under the user's heading.
TEST_F(ImChatWindowTest, InsertedPicturesReachTheNetworkAsTheirCodes) {
    Open(1);
    const auto yahoo = YahooEmoticonTable();
    Type("a");
    // Entry 3 goes in before entry 0, so codes sent in table order instead of the order of
    // insertion would fail the comparison below.
    window.OnEmoticon(static_cast<uint32_t>(yahoo[3].id));
    Type("b");
    window.OnEmoticon(static_cast<uint32_t>(yahoo[0].id));
    // A message that arrives meanwhile leaves the input box as it is.
    window.PostIncomingMessage("sam", "hey", "hey");
    loop.RunPending();
    window.OnSend();
    // The arriving message put its chime first in the journal, so the sent text is the second
    // entry.
    ASSERT_THAT(core.journal, ElementsAre("chime", "send 1 sam"));
    const std::string& sent = core.texts[1];
    // Searched with a blank on both sides, since the codes must stand apart from the text around
    // them.
    const size_t first = sent.find(std::string(" ") + yahoo[3].code + " ");
    const size_t second = sent.find(std::string(" ") + yahoo[0].code + " ");
    ASSERT_NE(first, std::string::npos) << sent;
    ASSERT_NE(second, std::string::npos) << sent;
    EXPECT_LT(first, second);
    EXPECT_EQ(window.Input().Control().TextLength(), 0);
    const std::string transcript = TranscriptText();
    // The heading uses the login from the network's snapshot, not "alice" from the settings.
    EXPECT_THAT(transcript, HasSubstr("alice-login said:"));
    EXPECT_THAT(transcript, HasSubstr(std::string("a ") + kPicture + " b " + kPicture));
}

TEST_F(ImChatWindowTest, EachNetworkGetsItsOwnTextAndNothingIsSentForLineBreaksOnly) {
    struct Case {
        int32_t network;
        const char* text;
    };
    // Network 2 gets a block of headers and then the text as typed, network 3 the text with a
    // blank after it, and network 4 an HTML page in which the typed "<b>" is escaped.
    const Case cases[] = {
        {2,
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "X-MMS-IM-Format: FN=Arial; EF=; CO=000000; CS=0; PF=22\r\n\r\nhello <b>"},
        {3, "hello <b> "},
        {4,
         "<HTML><BODY BGCOLOR=\"#ffffff\"><FONT COLOR=\"#000000\" FACE=\"Arial\" LANG=\"0\" "
         "SIZE=3>hello &lt;b&gt;</FONT></BODY></HTML>"},
    };
    for (const Case& c : cases) {
        ImChatWindow made(core, toolkit, loop, &Templates);
        ASSERT_TRUE(made.LoadFrame());
        made.SetConversation("sam", c.network);
        made.PostRebuild();
        loop.RunPending();
        // The core is shared by all cases, so the text sent in the case before has to go first.
        core.texts.clear();
        made.Input().Control().ReplaceSelection("\n\n");
        made.OnSend();
        EXPECT_THAT(core.texts, IsEmpty());
        // Clears the line breaks of the refused send, which would otherwise become part of the
        // next text.
        made.Input().SetContent("");
        made.Input().Control().ReplaceSelection("hello <b>");
        made.OnSend();
        EXPECT_THAT(core.texts, ElementsAre(c.text)) << c.network;
    }
}

TEST_F(ImChatWindowTest, AMessageArrivesAsRichTextWithMsnCodesAsTheTablesPictures) {
    Open(2);
    // The rich form is what the transcript shows: "(g)" turns into a picture, while "<b>" stays as
    // plain characters because it is not treated as markup.
    window.PostIncomingMessage(
        "sam", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 <b>hi</b> (g)\\par}", "<b>hi</b> (g)");
    loop.RunPending();
    EXPECT_THAT(core.journal, ElementsAre("chime"));
    const std::string transcript = TranscriptText();
    EXPECT_THAT(transcript, HasSubstr("Sam <b>S</b> said:"));
    EXPECT_THAT(transcript, HasSubstr(std::string("<b>hi</b> ") + kPicture));
    EXPECT_THAT(window.StatusLine(), HasSubstr("Last Message Received At: "));

    // The link switches speaking on, and its label then offers to stop it. From here on an
    // arriving message is spoken instead of announced by the chime, with the sender's name in
    // front.
    window.OnLink("SPEAK");
    EXPECT_THAT(window.HeaderPage(), HasSubstr("speak=Stop Speaking"));
    window.PostIncomingMessage("sam", "again", "again");
    loop.RunPending();
    EXPECT_THAT(core.journal, ElementsAre("chime", "speak"));
    EXPECT_EQ(core.texts[1], "Sam <b>S</b> said again");
}

TEST_F(ImChatWindowTest, NudgesGoOnlyFromYahooAndMsnOneToOneWindows) {
    Open(4);
    window.OnNudge();
    EXPECT_THAT(core.journal, IsEmpty());
    ImChatWindow msn(core, toolkit, loop, &Templates);
    ASSERT_TRUE(msn.LoadFrame());
    // No rebuild is queued for this window; the key and network alone are enough for a nudge.
    msn.SetConversation("sam", 2);
    msn.OnNudge();
    EXPECT_THAT(core.journal, ElementsAre("nudge 2 sam"));
}

TEST_F(ImChatWindowTest, AConferenceIsAnsweredShowsItsParticipantsAndIsLeftOnClosing) {
    // Opened without an answer yet, so the header offers the accept link, and the window bears a
    // general title instead of the contact's name.
    OpenConference(false);
    EXPECT_THAT(window.HeaderPage(), HasSubstr("href=\"ACCEPT\""));
    EXPECT_THAT(window.HeaderPage(), HasSubstr("name=sam"));
    EXPECT_EQ(window.Title(), "Group Conversation");
    // The members in the account's order without empty names, then the user.
    EXPECT_EQ(window.ParticipantsPage(), "who=[sam][tom][alice-login]");

    // The action number tells the network what was chosen: 0 accepts, 1 rejects and 2 leaves. The
    // links disappear at once, without a run of the loop.
    window.OnLink("ACCEPT");
    EXPECT_THAT(core.journal, ElementsAre("action 1 conf-1 0"));
    EXPECT_THAT(window.HeaderPage(), HasSubstr("answer=[]"));

    Type("hi all");
    window.OnSend();
    // The message is addressed to the conference id and not to sam, who invited the user.
    EXPECT_EQ(core.journal.back(), "conference 1 conf-1");

    window.PostConferenceMessage("tom", "from tom", "from tom");
    // The last argument selects the line: 0 for joining and 1 for leaving. The 2 given for zed
    // must add nothing to the transcript.
    window.PostJoinLeave(1, "ann", 0);
    window.PostJoinLeave(1, "zed", 2);
    window.PostJoinLeave(1, "tom", 1);
    loop.RunPending();
    const std::string transcript = TranscriptText();
    EXPECT_THAT(transcript, HasSubstr("tom said:"));
    EXPECT_THAT(transcript, HasSubstr("--- ann has joined the conference ---"));
    EXPECT_THAT(transcript, HasSubstr("--- tom has left the conference ---"));
    EXPECT_THAT(transcript, Not(HasSubstr("zed")));

    // No keeps the window; Yes leaves the conference and closes it.
    toolkit.message_box.answers = {platform::kAnswerNo, platform::kAnswerYes};
    // The message box gives its prepared answers in order, so this request meets No and the next
    // one Yes.
    window.RequestClose();
    loop.RunPending();
    EXPECT_THAT(core.closed, IsEmpty());
    window.RequestClose();
    loop.RunPending();
    ASSERT_EQ(toolkit.message_box.shown.size(), 2u);
    EXPECT_EQ(toolkit.message_box.shown[0].text, "Leave this Conference.");
    // Leaving is reported to the network as action 2, and the window is closed under the
    // conference id, its key.
    EXPECT_EQ(core.journal.back(), "action 1 conf-1 2");
    EXPECT_THAT(core.closed, ElementsAre("conf-1"));
}

// Closing after a rejection must not run the leaving steps: the journal holds action 1 alone,
// without the 2 of a leave, and no question was shown.
TEST_F(ImChatWindowTest, RejectingAConferenceClosesItWithoutTheQuestion) {
    OpenConference(false);
    window.OnLink("REJECT");
    loop.RunPending();
    EXPECT_THAT(core.journal, ElementsAre("action 1 conf-1 1"));
    EXPECT_THAT(toolkit.message_box.shown, IsEmpty());
    EXPECT_THAT(core.closed, ElementsAre("conf-1"));
}

TEST_F(ImChatWindowTest, AnAcceptedConferenceShowsNoAnswerLinksAndNoOwnRowWithoutAName) {
    // Cleared before the window opens, because the page is built from the snapshot during the
    // rebuild. With no login there is no name for the user's own row, so only the members remain.
    core.snapshot.login.clear();
    OpenConference(true);
    EXPECT_THAT(window.HeaderPage(), HasSubstr("answer=[]"));
    EXPECT_EQ(window.ParticipantsPage(), "who=[sam][tom]");
}

}  // namespace
}  // namespace torvex
