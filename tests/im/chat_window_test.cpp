// The chat window of the own network without a display: its header page and refusals, what it
// sends for what the user types, and how it shows what arrives, one-to-one and in groups.

#include "im/ui/chat_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "foundation/settings.h"
#include "im/rtf_writer.h"
#include "im/ui/chat_lines.h"
#include "platform/file_registry.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Keeps what the window asked of the core, one line per request.
class JournalCore : public ChatWindowCore {
public:
    // The book is held by reference and must outlive the core.
    explicit JournalCore(ContactBook& book) : book_(book) {}

    ContactBook::Reader ReadContacts() override { return book_.Read(); }
    const AccountProfile& OwnProfile() override { return profile; }
    bool IsHidden() override { return hidden; }
    // The pointer is null until the fixture's constructor body sets it, so nothing may ask for the
    // settings before then.
    Settings& GetSettings() override { return *settings; }
    // The windows in these tests run without a spell checker.
    SpellChecker* GetSpellChecker() override { return nullptr; }

    // A journal line is the request, its addressees and the sound id, such as "im c-bob -1"; the
    // message itself goes to texts. A line without a sound carries -1.
    void SendIM(const std::string& cid, const std::string& line, int32_t sound_id) override {
        Note("im " + cid + " " + std::to_string(sound_id), line);
    }
    void SendMultiIMReply(const std::string& key, const std::string& cid, bool accept) override {
        Note("reply " + key + " " + cid + " " + (accept ? "1" : "0"), "");
    }
    void SendMultiIMStatus(const std::string& key, const std::string& participant, int32_t status,
                           const std::string& target) override {
        Note("status " + key + " " + participant + " " + std::to_string(status) + " " + target, "");
    }
    void SendMultiIMEnd(const std::string& key, const std::string& target) override {
        Note("end " + key + " " + target, "");
    }
    void SendMultiIMData(const std::string& key, const std::string& cid, const std::string& line,
                         int32_t sound_id) override {
        Note("data " + key + " " + cid + " " + std::to_string(sound_id), line);
    }
    // The host passing a member's line on: cid is who receives it, writer the participant who
    // wrote it.
    void SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                             const std::string& writer, const std::string& line,
                             int32_t sound_id) override {
        Note("relay " + key + " " + cid + " " + writer + " " + std::to_string(sound_id), line);
    }
    // The request is noted even when it is turned down. With offline_taken false the window has to
    // find another way for the line or tell the user.
    bool PostOfflineMessage(const std::string& cid, const std::string& line) override {
        Note("offline " + cid, line);
        return offline_taken;
    }
    void PostSpeak(const std::string& text) override { Note("speak", text); }
    void PlayImSound() override { Note("chime", ""); }
    // Only records the key. The window object stays alive, so a test can go on using it after the
    // close.
    void CloseChatWindow(const std::string& window_key) override { closed.push_back(window_key); }
    void ShowScreen(const std::string& key) override { Note("screen " + key, ""); }
    void OpenServicePage(const std::string& path) override { Note("page " + path, ""); }
    void OpenCallScreen(const std::string& cid) override { Note("call " + cid, ""); }
    bool CanStartFileTransfer() override { return transfers_allowed; }
    void SendFileToContact(const std::string& path, const std::string& cid) override {
        Note("sendfile " + cid, path);
    }
    bool IsVideoBusy() override { return video_busy; }
    // Noted before the outcome is known, so a camera that fails to open still leaves "open camera"
    // in the journal.
    bool OpenVideoSession() override {
        Note("open camera", "");
        return camera;
    }
    void CloseVideoSession() override { Note("close camera", ""); }
    void ShowVideoScreen(const std::string& cid) override { Note("video " + cid, ""); }
    void ShowEmail(const std::string& aid, const std::string& text) override {
        Note("email " + aid, text);
    }

    // Adds to both lists at once, so texts[i] belongs to journal[i]. After clearing just one of
    // them the indexes no longer match.
    void Note(const std::string& request, const std::string& text) {
        journal.push_back(request);
        texts.push_back(text);
    }

    AccountProfile profile;
    bool hidden = false;
    bool transfers_allowed = true;
    bool offline_taken = true;
    bool video_busy = false;
    bool camera = true;
    Settings* settings = nullptr;
    std::vector<std::string> journal;
    std::vector<std::string> texts;
    std::vector<std::string> closed;

private:
    ContactBook& book_;
};

// The templates, each showing its placeholders plainly.
void Templates(std::string_view name, std::string& out) {
    // Each value stands behind its own name, so a test can check one placeholder with a short
    // substring such as "state=STATE_AWAY.BMP".
    if (name == "IMSINGLE.HTM") {
        out =
            "pic=:PIC: state=:STATE: name=:NAME: speak=:SPEAK: off=:OFF: offmsg=:OFFMSG: "
            "<a href=\"CALL\">";
    } else if (name == "IMMULTI.HTM") {
        out = "host=:HOST: answer=:ANSWER: speak=:SPEAK:";
    } else if (name == "IMPARTICIPANTS.HTM") {
        out = "<table>:WHO:</table>";
    } else if (name == "IMMULTIPARTICIPANT.HTM") {
        // One row per participant; the rows take the place of :WHO: in the page above, as in "[Bob
        // Baker mim_ok black]".
        out = "[:NAME: :STATUS: :TRCOLOR:]";
    } else {
        // The caller may pass a string that still holds the last template, so an unknown name
        // empties it.
        out.clear();
    }
}

// A chat window on headless parts, with a journal in place of the core and three contacts online
// in the book. The window has its frame but no conversation when a test starts; the test picks a
// one-to-one or a group conversation and reads the results from the window, the journal and the
// toolkit's recorders.
class ChatWindowTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the window and its frame already exist when the
    // strings, the settings and the contacts are filled in.
    ChatWindowTest() {
        LoadStrings();
        settings.SetLogin("alice");
        core.settings = &settings;
        core.profile.login_id = "alice";
        core.profile.aid = "AID-ALICE";
        core.profile.display_name = "Alice A";
        core.profile.first_name = "Alice";
        core.profile.last_name = "Able";
        ContactRecord& bob = test::AddOnlineContact(book, "bob", "c-bob", "AID-BOB");
        // The markup shows where a name is escaped and where it is used raw. One-to-one chats show
        // this name, while group chats show the first and last name, "Bob Baker".
        bob.display_name = "Bob <b>B</b>";
        bob.first_name = "Bob";
        bob.last_name = "Baker";
        ContactRecord& cy = test::AddOnlineContact(book, "cy", "c-cy", "AID-CY");
        cy.first_name = "Cy";
        cy.last_name = "Cole";
        ContactRecord& dee = test::AddOnlineContact(book, "dee", "c-dee", "AID-DEE");
        dee.first_name = "Dee";
        dee.last_name = "Dunn";
    }

    // A one-to-one window with bob, laid out.
    ChatWindow& OpenWithBob() {
        window.SetConversation("ALICEBOB", "c-bob");
        // The rebuild is posted to the loop, so it takes effect when RunPending runs it; without
        // that the header page would not be laid out yet.
        window.PostRebuild();
        loop.RunPending();
        return window;
    }

    // The cid must belong to a contact in the book, because the result of the lookup is
    // dereferenced unchecked. A test changes the record through the reference, then posts a
    // rebuild if the window should show the change.
    ContactRecord& Contact(const std::string& cid) { return *book.Write().FindContactByCid(cid); }

    // Puts the text straight into the control. No key press is played, so a test calls OnSend
    // itself where the user would press Enter.
    void Type(const std::string& text) {
        window.Input().Control().SetSelection(-1, -1);
        window.Input().Control().ReplaceSelection(text);
    }

    // In the plain text a picture appears as the object replacement character, the bytes EF BF BC.
    std::string TranscriptText() {
        std::string plain;
        window.Transcript().StreamOut(plain, false);
        return plain;
    }

    // The last stack view the toolkit has recorded, which is this fixture's window as long as the
    // test opens no other.
    platform::HeadlessStackState& Stack() { return *toolkit.stack_views.back(); }

    // The members from here on depend on the ones before them: the registry on the folder, the
    // settings on the registry, the core on the book, and the window on core, toolkit and loop.
    // They are destroyed in reverse, so the window goes first and the folder last.
    testing::TempFolder folder;
    platform::FileRegistry registry{folder.Path()};
    Settings settings{registry};
    platform::HeadlessLoop loop;
    platform::HeadlessUiToolkit toolkit;
    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    JournalCore core{book};
    ChatWindow window{core, toolkit, loop, &Templates};
    // LoadFrame runs during member initialisation, before the constructor body. At that point
    // core.settings is still null and the book is still empty.
    bool loaded = window.LoadFrame();
};

TEST_F(ChatWindowTest, TheHeaderShowsThePeerEscapedWithItsStateAndTheTitleNamesIt) {
    ASSERT_TRUE(loaded);
    OpenWithBob();
    EXPECT_THAT(window.HeaderPage(), HasSubstr("name=Bob &lt;b&gt;B&lt;/b&gt;"));
    EXPECT_THAT(window.HeaderPage(), HasSubstr("state=STATE_ONLINE.BMP"));
    EXPECT_THAT(window.HeaderPage(), HasSubstr("speak=Start Speaking Text"));
    EXPECT_THAT(window.HeaderPage(), HasSubstr("off=&nbsp; offmsg=&nbsp;"));
    // The title is plain text, not HTML, so the name appears in it unescaped.
    EXPECT_EQ(window.Title(), "Bob <b>B</b> - Instant Messaging");
    EXPECT_FALSE(window.IsOffline());
}

// The state picture: the last rule that applies wins; Hidden makes messages go offline.
TEST_F(ChatWindowTest, TheStatePictureAndTheOfflineFlagFollowThePeerAndTheUser) {
    struct Case {
        int32_t presence;
        // This and the next field are flags where non-zero means yes; unreachable is written to
        // the record's reachability.
        uint8_t blocked;
        uint8_t unreachable;
        bool hidden;
        const char* state;
        bool offline;
        const char* title;
    };
    // Presence 0 gives the offline picture and 3 the away picture. The fifth row sets both flags,
    // and blocked wins over unreachable. Away is the one state here in which messages still go out
    // directly.
    const Case cases[] = {
        {3, 0, 0, false, "STATE_AWAY.BMP", false, " - Instant Messaging"},
        {0, 0, 0, false, "STATE_OFFLINE.BMP", true, " - Offline Message"},
        {1, 1, 0, false, "STATE_BLOCKED.BMP", true, " - Offline Message"},
        {2, 0, 1, false, "STATE_UNREACHABLE.BMP", true, " - Offline Message"},
        {1, 1, 1, false, "STATE_BLOCKED.BMP", true, " - Offline Message"},
        {1, 0, 0, true, "STATE_HIDDEN.BMP", true, " - Offline Message"},
    };
    OpenWithBob();
    // The rows share one window, so a picture or title left over from the row before would fail
    // the next one.
    for (const Case& c : cases) {
        ContactRecord& bob = Contact("c-bob");
        bob.presence = c.presence;
        bob.blocked = c.blocked;
        bob.reachability = c.unreachable;
        core.hidden = c.hidden;
        window.PostRebuild();
        loop.RunPending();
        SCOPED_TRACE(c.state);
        EXPECT_THAT(window.HeaderPage(), HasSubstr(std::string("state=") + c.state));
        EXPECT_EQ(window.IsOffline(), c.offline);
        EXPECT_THAT(window.Title(), HasSubstr(c.title));
    }
    // The last row left the user hidden, so the header still gives the reason.
    EXPECT_THAT(window.HeaderPage(), HasSubstr("off=Your Status is \"Hidden\"."));
}

// Enter sends the RTF of the input box, shows it under the user's heading and empties the box;
// a box of line breaks only sends nothing and keeps them.
TEST_F(ChatWindowTest, EnterSendsTheLineAndShowsItUnderTheOwnHeading) {
    OpenWithBob();
    Type("\n\n");
    window.OnSend();
    EXPECT_THAT(core.journal, IsEmpty());
    EXPECT_EQ(window.Input().Control().TextLength(), 2);

    window.Input().SetContent("");
    // The markup, the braces with the backslash and the emoticon code are each handled differently
    // on the way out and in the transcript.
    Type("hello <a href=\"CALL\">x</a> {\\b y} :)");
    window.Input().Control().SetSelection(0, 0);
    // At position 0 the key is swallowed, and the send comes as a message.
    EXPECT_TRUE(toolkit.stack_views.size() == 1);
    window.OnSend();
    ASSERT_THAT(core.journal, ElementsAre("im c-bob -1"));
    // What travels is the text as typed: RTF escaping turns {\b y} into \{\\b y\}, so it does not
    // make anything bold, and ":)" stays a code. It becomes a picture in the transcript alone.
    EXPECT_THAT(core.texts[0], HasSubstr("hello <a href=\"CALL\">x</a> \\{\\\\b y\\} :)"));
    EXPECT_EQ(window.Input().Control().TextLength(), 0);
    const std::string transcript = TranscriptText();
    EXPECT_THAT(transcript, HasSubstr("Alice A said:"));
    // The typed code shows as a picture in the transcript; the markup as typed.
    EXPECT_THAT(transcript, HasSubstr("hello <a href=\"CALL\">x</a> {\\b y} "
                                      "\xEF\xBF\xBC"));
}

// The font chosen for a partner is the one the input box types in when a chat with the partner
// opens again, and what is typed in it travels bold.
TEST_F(ChatWindowTest, TheFontKeptForThePeerIsTheInputBoxsTypingFormat) {
    // Kept fonts are named "SVC0_" plus the contact's cid. Bold stands in both the mask and the
    // effects, and the height -14 comes back as 14 points, 14 * 20 = 280 in the control's units.
    settings.SaveFontSetting("SVC0_c-bob", {0x112233, platform::kFormatBold, platform::kFormatBold,
                                            -14, 0, 0, "Verdana"});
    OpenWithBob();
    platform::CharFormat format;
    window.Input().Control().SelectionFormat(format);
    EXPECT_TRUE(format.bold);
    EXPECT_FALSE(format.italic);
    EXPECT_EQ(format.face, "Verdana");
    EXPECT_EQ(format.size, 280);
    EXPECT_EQ(format.color, 0x112233U);
    // The user types into the box as it opened, and again after sending.
    for (const char* line : {"strong", "again"}) {
        // Typed without moving the selection first, as Type would. The format must be the one the
        // caret already has: from opening the window in the first round, and after OnSend emptied
        // the box in the second.
        window.Input().Control().ReplaceSelection(line);
        window.OnSend();
    }
    ASSERT_EQ(core.texts.size(), 2U);
    for (const std::string& sent : core.texts) {
        EXPECT_THAT(sent, HasSubstr("\\b"));
        EXPECT_THAT(sent, HasSubstr("Verdana"));
    }
}

// The font dialog starts from the input box's format; its choice formats the box and is kept
// for the partner, and a window that opens with the partner later types in it. An effect turned
// off in the dialog stays on text that has it.
TEST_F(ChatWindowTest, TheChosenFontFormatsTheInputBoxAndIsKeptForThePeer) {
    OpenWithBob();
    platform::CharFormat bold;
    bold.face = "A face name longer than thirty-one characters";
    // 220 twentieths of a point, which the dialog is given as 11 points.
    bold.size = 220;
    bold.bold = true;
    window.Input().Control().SetSelectionFormat(
        bold, platform::kFormatBold | platform::kFormatFace | platform::kFormatSize);
    // The prepared answer of the dialog: 12 points with italic and underline on and bold off.
    toolkit.font_chooser.fonts.push_back(
        platform::FontChoice{"Verdana", 12, false, true, true, false, 0x00AA00});
    window.OnFont();

    ASSERT_EQ(toolkit.font_chooser.font_starts.size(), 1U);
    const platform::FontChoice& start = toolkit.font_chooser.font_starts[0];
    // The face name is cut to its first 31 characters.
    EXPECT_EQ(start.face, "A face name longer than thirty-");
    EXPECT_EQ(start.points, 11);
    EXPECT_TRUE(start.bold);
    platform::CharFormat format;
    window.Input().Control().SelectionFormat(format);
    EXPECT_EQ(format.face, "Verdana");
    EXPECT_EQ(format.size, 240);
    EXPECT_EQ(format.color, 0x00AA00U);
    EXPECT_TRUE(format.italic);
    EXPECT_TRUE(format.underline);
    // Still bold although the choice has bold off: the choice adds effects to the text and takes
    // none away.
    EXPECT_TRUE(format.bold);
    constexpr uint32_t kChosen = platform::kFormatItalic | platform::kFormatUnderline;
    ChatFont kept;
    ASSERT_TRUE(settings.LoadFontSetting("SVC0_c-bob", kept));
    // The mask and the effects name just the two effects that were switched on. Bold is in
    // neither, although the box shows it.
    EXPECT_EQ(kept, (ChatFont{0x00AA00, kChosen, kChosen, -12, 0, 0, "Verdana"}));

    ChatWindow again{core, toolkit, loop, &Templates};
    ASSERT_TRUE(again.LoadFrame());
    again.SetConversation("ALICEBOB", "c-bob");
    again.PostRebuild();
    loop.RunPending();
    again.Input().Control().SelectionFormat(format);
    EXPECT_EQ(format.face, "Verdana");
    EXPECT_TRUE(format.italic);
    // The new box never had bold text, and the kept font does not mention bold, so this window
    // types without it.
    EXPECT_FALSE(format.bold);
}

// The colour dialog starts at black; its choice colours the input box and replaces the colour of
// a kept font, but keeps nothing without one. A cancelled dialog changes nothing.
TEST_F(ChatWindowTest, TheChosenColourColoursTheInputBoxAndAKeptFont) {
    struct Case {
        const char* peer;
        bool font_kept;
        // What the dialog returns; empty when the user cancels.
        std::optional<uint32_t> answer;
        uint32_t input_colour;
        std::optional<uint32_t> kept_colour;
    };
    // The first row recolours the box and the kept font. The second has no kept font, and none may
    // be created. The third cancels, so both colours stay 0x112233.
    const Case cases[] = {
        {"c-bob", true, 0x3366FF, 0x3366FF, 0x3366FF},
        {"c-cy", false, 0x3366FF, 0x3366FF, std::nullopt},
        {"c-dee", true, std::nullopt, 0x112233, 0x112233},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        const std::string kept_name = std::string("SVC0_") + c.peer;
        if (c.font_kept) {
            settings.SaveFontSetting(kept_name, {0x112233, 0, 0, -10, 0, 0, "Verdana"});
        }
        ChatWindow chat{core, toolkit, loop, &Templates};
        ASSERT_TRUE(chat.LoadFrame());
        chat.SetConversation(c.peer, c.peer);
        chat.PostRebuild();
        loop.RunPending();
        platform::CharFormat before;
        // Gives the box a colour other than black, so the check on the dialog's start proves that
        // it does not begin with the box's own colour. The automatic colour is switched off so
        // that this value counts.
        before.color = 0x112233;
        before.auto_color = false;
        chat.Input().Control().SetSelectionFormat(before, platform::kFormatColor);
        // The toolkit is shared by the rows, so the starts of the row before are dropped.
        toolkit.font_chooser.colour_starts.clear();
        toolkit.font_chooser.colours.push_back(c.answer);
        chat.OnColour();

        EXPECT_THAT(toolkit.font_chooser.colour_starts, ElementsAre(0U));
        platform::CharFormat format;
        chat.Input().Control().SelectionFormat(format);
        EXPECT_EQ(format.color, c.input_colour);
        ChatFont kept;
        const bool found = settings.LoadFontSetting(kept_name, kept);
        // A font that was not found becomes an empty optional, so one comparison covers both a
        // wrong colour and a font that should not exist.
        EXPECT_EQ(found ? std::optional<uint32_t>(kept.colour) : std::nullopt, c.kept_colour);
    }
}

// The header's Print link prints the transcript as it shows.
TEST_F(ChatWindowTest, PrintPrintsTheTranscriptUnderTheConversationsJobName) {
    OpenWithBob();
    Type("to paper");
    window.OnSend();
    window.OnLink("PRINT");
    ASSERT_EQ(toolkit.printer.jobs.size(), 1U);
    EXPECT_EQ(toolkit.printer.jobs[0].name, "torvex-im-conversation");
    // Compares the whole rich text, so lost formatting would fail here even with the words intact.
    EXPECT_EQ(toolkit.printer.jobs[0].text, window.Transcript().Control().Content());
    EXPECT_THAT(toolkit.printer.jobs[0].text.PlainText(), HasSubstr("to paper"));
}

TEST_F(ChatWindowTest, WhileHiddenALineGoesAsAnEscapedOfflineMessage) {
    // Set before the window is laid out, so the first rebuild already makes it an offline window.
    core.hidden = true;
    OpenWithBob();
    EXPECT_EQ(window.IsOffline(), true);
    Type("it's <ok>/\"&\"");
    window.OnSend();
    ASSERT_THAT(core.journal, ElementsAre("offline c-bob"));
    // Quotes, angle brackets and the slash become entities, but the ampersand between the two
    // quotes stays as typed.
    EXPECT_THAT(core.texts[0], HasSubstr("it&#39;s &lt;ok&gt;&#47;&quot;&&quot;"));
    EXPECT_THAT(core.texts[0], Not(HasSubstr("<")));
}

TEST_F(ChatWindowTest, ALineTheServiceWillNotKeepGoesToAnOnlineContactOrSaysItWasNotLeft) {
    core.hidden = true;
    // The offline post is still tried first. Only after it is refused does the line go directly to
    // a contact who is online.
    core.offline_taken = false;
    OpenWithBob();
    Type("to online bob");
    window.OnSend();
    EXPECT_THAT(core.journal, ElementsAre("offline c-bob", "im c-bob -1"));
    core.journal.clear();
    // No rebuild is posted after this change, so the send has to respect the block without one.
    // With both ways closed the status line tells the user.
    Contact("c-bob").blocked = 1;
    Type("to blocked bob");
    window.OnSend();
    EXPECT_THAT(core.journal, ElementsAre("offline c-bob"));
    EXPECT_EQ(window.StatusLine(), "Your message could not be left for your contact.");
}

// What arrives shows under the peer's heading as text: its markup is never a link, its code
// becomes a picture; the status line tells when it came and the IM sound plays.
TEST_F(ChatWindowTest, AnIncomingLineShowsAsTextWithThePeersHeadingAndTheTime) {
    OpenWithBob();
    platform::RichText typed = platform::RichText::Plain("see <a href=\"CALL\">x</a> :(");
    // The line is handled when the loop runs, not during this call, and -1 says that it carries no
    // sound.
    window.PostIncomingText(WriteRtf(typed), -1);
    loop.RunPending();
    const std::string transcript = TranscriptText();
    EXPECT_THAT(transcript, HasSubstr("Bob <b>B</b> said:"));
    EXPECT_THAT(transcript, HasSubstr("see <a href=\"CALL\">x</a> \xEF\xBF\xBC"));
    EXPECT_THAT(core.journal, ElementsAre("chime"));
    EXPECT_THAT(window.StatusLine(), HasSubstr("Last Message Received At: "));
    EXPECT_EQ(Stack().labels[ChatWindow::kStatusLine], window.StatusLine());
    const platform::RichText content = window.Transcript().Control().Content();
    // In these runs a link would make the peer's typed "CALL" act like a command of the window.
    for (const platform::RichRun& run : content.Runs()) {
        EXPECT_TRUE(run.format.link.empty()) << run.text;
    }
}

TEST_F(ChatWindowTest, WithSpeakOnAnIncomingLineIsReadAloudInsteadOfTheSound) {
    OpenWithBob();
    // Switches speaking on; the header offers the way back at once, without a run of the loop.
    window.OnLink("SPEAK");
    EXPECT_THAT(window.HeaderPage(), HasSubstr("speak=Stop Speaking"));
    window.PostIncomingText(WriteRtf(platform::RichText::Plain("good day")), -1);
    loop.RunPending();
    // One entry in the journal, so the chime was left out and not merely joined by the speech. The
    // spoken sentence has no colon after "said", unlike the heading.
    ASSERT_THAT(core.journal, ElementsAre("speak"));
    EXPECT_EQ(core.texts[0], "Bob <b>B</b> said good day");
}

// The header's links, and the refusals, in their order.
TEST_F(ChatWindowTest, TheLinksRefuseWhatCannotBeDoneWithTheirMessages) {
    OpenWithBob();
    core.hidden = true;
    window.OnLink("CALL");
    window.OnLink("SENDFILE");
    core.hidden = false;
    // Stays false to the end of the test. The later refusal for the offline contact therefore
    // shows that the contact is checked before the limit on transfers.
    core.transfers_allowed = false;
    window.OnLink("SENDFILE");
    Contact("c-bob").presence = 0;
    window.OnLink("CALL");
    window.OnLink("SENDFILE");
    // An unknown link brings neither a message nor a request.
    window.OnLink("UNKNOWN");
    std::vector<std::string> texts;
    for (const auto& shown : toolkit.message_box.shown) {
        texts.push_back(shown.text);
    }
    EXPECT_THAT(texts, ElementsAre("Cannot Make Call - Your Status is Hidden",
                                   "Cannot Send File - Your Status is Hidden",
                                   "Cannot Send File - Max. File Transfers In Progress",
                                   "Unable to make a call", "Cannot Send File to your Contact"));
    EXPECT_THAT(core.journal, IsEmpty());
}

// Video: the refusals in their order, then the video window as the side that starts; the camera
// opened for a contact who cannot be reached is closed again.
TEST_F(ChatWindowTest, VideoRefusesWhatCannotStartAndOpensTheVideoWindowAsTheStartingSide) {
    OpenWithBob();
    struct Case {
        bool hidden;
        bool busy;
        bool camera;
        int32_t presence;
        // Also names the trace of the row. When it is empty the icon is not looked at.
        const char* box;  // "" for none
        platform::MessageIcon icon;
        std::vector<std::string> journal;
    };
    // The journals show how far each attempt gets. Hidden and busy stop before the camera is
    // touched, a missing camera has nothing to close, and an offline contact is noticed after the
    // camera opened. Presence 3, away, does not prevent a session.
    const Case cases[] = {
        {true,
         false,
         true,
         1,
         "Cannot Start Video Session - Your Status is Hidden",
         platform::MessageIcon::kError,
         {}},
        {false,
         true,
         true,
         1,
         "Cannot Start Video Session - Already in a Session",
         platform::MessageIcon::kError,
         {}},
        {false,
         false,
         false,
         1,
         "Video Camera Not Available",
         platform::MessageIcon::kWarning,
         {"open camera"}},
        {false,
         false,
         true,
         0,
         "Cannot Start Video Session",
         platform::MessageIcon::kError,
         {"open camera", "close camera"}},
        {false, false, true, 3, "", platform::MessageIcon::kError, {"open camera", "video c-bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        core.hidden = c.hidden;
        core.video_busy = c.busy;
        core.camera = c.camera;
        Contact("c-bob").presence = c.presence;
        core.journal.clear();
        toolkit.message_box.shown.clear();
        window.OnLink("VIDEO");
        EXPECT_EQ(core.journal, c.journal);
        if (*c.box == '\0') {
            EXPECT_TRUE(toolkit.message_box.shown.empty());
        } else {
            ASSERT_EQ(toolkit.message_box.shown.size(), 1U);
            EXPECT_EQ(toolkit.message_box.shown[0].text, c.box);
            EXPECT_EQ(toolkit.message_box.shown[0].icon, c.icon);
        }
    }
}

// E-mail: the transcript as plain text, its lines kept, its markup gone and its pictures as the
// codes they were, to the e-mail window, addressed to the contact; an empty transcript sends
// nothing.
TEST_F(ChatWindowTest, EmailHandsTheTranscriptAsPlainTextWithItsLinesToTheMailWindow) {
    OpenWithBob();
    window.OnLink("EMAIL");
    EXPECT_THAT(core.journal, IsEmpty());

    struct Case {
        const char* what;
        std::string rtf;  // a line from bob
        std::string text;
    };
    platform::RichText bold = platform::RichText::Plain("plain ");
    platform::CharFormat strong;
    strong.bold = true;
    bold.Append(platform::RichText::Plain("bold", strong));
    // A line break arrives as "\r\n" and bold leaves no trace. The last row puts two pictures next
    // to each other, and each must turn back into its own code.
    const Case cases[] = {
        {"two lines", WriteRtf(platform::RichText::Plain("first\nsecond")), "first\r\nsecond"},
        {"bold", WriteRtf(bold), "plain bold"},
        {"a link", WriteRtf(platform::RichText::Plain("see https://example.test/a?b=1&c=<2>")),
         "see https://example.test/a?b=1&c=<2>"},
        {"emoticons", WriteRtf(platform::RichText::Plain("smile :) ok (S)")), "smile :) ok (S)"},
        {"two emoticons side by side", WriteRtf(platform::RichText::Plain(":|;)")), ":|;)"},
    };
    // The transcript grows with every row and is mailed whole, so the expected text grows too,
    // with "\r\n" between the lines but not before the first.
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.PostIncomingText(c.rtf, -1);
        loop.RunPending();
        expected += std::string(expected.empty() ? "" : "\r\n") + "Bob <b>B</b> said:\r\n" + c.text;
        // Drops the chime of the incoming line, so that the e-mail request is the one entry left.
        core.journal.clear();
        core.texts.clear();
        window.OnLink("EMAIL");
        ASSERT_THAT(core.journal, ElementsAre("email AID-BOB"));
        EXPECT_EQ(core.texts[0], expected);
    }
    // The user's own lines come with her heading.
    Type("mine");
    window.OnSend();
    core.journal.clear();
    core.texts.clear();
    window.OnLink("EMAIL");
    ASSERT_THAT(core.journal, ElementsAre("email AID-BOB"));
    EXPECT_THAT(core.texts[0], ::testing::EndsWith(":|;)\r\nAlice A said:\r\nmine"));
    // A sound emoticon's picture is its marker again.
    window.PostIncomingText(SoundEmoticonBody(13003, "Applause", false), 13003);
    loop.RunPending();
    core.texts.clear();
    window.OnLink("EMAIL");
    ASSERT_EQ(core.texts.size(), 1u);
    EXPECT_THAT(core.texts[0],
                ::testing::EndsWith("mine\r\nBob <b>B</b> said:\r\ndumdeedum   " +
                                    SoundMarker(13003) + " (Applause)    received."));
}

// A file of 25 MB is offered; one byte more is refused.
TEST_F(ChatWindowTest, AFileFromAChatMayHoldAtMost25Megabytes) {
    OpenWithBob();
    testing::TempFolder folder;
    const std::filesystem::path fits = folder.Path() / "fits.bin";
    const std::filesystem::path large = folder.Path() / "large.bin";
    std::ofstream(fits).close();
    std::ofstream(large).close();
    // 25 * 1024 * 1024 = 26214400 bytes. Resizing sets the length without the test having to write
    // the content.
    std::filesystem::resize_file(fits, 26214400);
    std::filesystem::resize_file(large, 26214401);
    // The chooser hands these out in turn, one for each SENDFILE link below.
    toolkit.file_chooser.answers = {fits.string(), large.string()};
    window.OnLink("SENDFILE");
    window.OnLink("SENDFILE");
    // The accepted file brings up the transfer screen before it is sent, and the larger one leaves
    // nothing in the journal.
    EXPECT_THAT(core.journal, ElementsAre("screen FILETRANSFER", "sendfile c-bob"));
    ASSERT_EQ(toolkit.message_box.shown.size(), 1U);
    EXPECT_EQ(toolkit.message_box.shown[0].text, "Cannot Send Files larger than 25MB");
}

TEST_F(ChatWindowTest, TheSelectedTranscriptTextIsSearchedAtTheChosenEngine) {
    OpenWithBob();
    window.Transcript().AppendText("{\\rtf1\\ansi say a b/c now\\par}");
    // Without a selection neither menu opens.
    window.OnWebSearchButton();
    EXPECT_TRUE(toolkit.popup_menu.shown.empty());

    const std::string text =
        window.Transcript().Control().TextRange(0, window.Transcript().Control().TextLength());
    // find counts bytes while the control counts characters; the two agree here because the text
    // is plain ASCII.
    const auto at = static_cast<int32_t>(text.find("a b/c"));
    window.Transcript().Control().SetSelection(at, at + 5);
    // Menu commands for the three menus in turn: the first searches with "g", the second with "y",
    // and 0 means that nothing was picked, so the third sends no request.
    toolkit.popup_menu.answers = {32850, 32846, 0};
    window.OnWebSearchButton();
    window.OnTranscriptRightButton();
    window.OnTranscriptRightButton();
    // In the query the space becomes %20 and the slash %2f.
    EXPECT_THAT(core.journal, ElementsAre("page qsearch.php?srch=g&kwrd=a%20b%2fc",
                                          "page qsearch.php?srch=y&kwrd=a%20b%2fc"));
    ASSERT_EQ(toolkit.popup_menu.shown.size(), 3U);
    EXPECT_EQ(toolkit.popup_menu.shown[0].items.at(1).label, "Search at Google");
    // The right-button menu holds the engines one level deeper, under its first item.
    EXPECT_EQ(toolkit.popup_menu.shown[1].items.at(0).items.at(4).label, "Amazon A9");
}

TEST_F(ChatWindowTest, SaveConversationWritesTheTranscriptAsRtfWhereTheUserChose) {
    OpenWithBob();
    Type("kept line");
    window.OnSend();
    const std::string path = (folder.Path() / "talk.rtf").string();
    // The first time the user cancels the chooser, so no file may appear; the second time she
    // picks the path. Both saves ask under the same title.
    toolkit.file_chooser.answers = {std::nullopt, path};
    window.PostSave();
    loop.RunPending();
    EXPECT_FALSE(std::filesystem::exists(path));
    window.PostSave();
    loop.RunPending();
    std::ifstream in(path, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(saved.starts_with("{\\rtf1")) << saved;
    EXPECT_THAT(saved, HasSubstr("kept line"));
    EXPECT_THAT(toolkit.file_chooser.titles,
                ElementsAre("Save Conversation As", "Save Conversation As"));
}

TEST_F(ChatWindowTest, ClosingAOneToOneChatAsksNothingAndClosesAfterTheMessage) {
    OpenWithBob();
    // Closing is posted, so the core hears of it when the loop next runs and not inside this call.
    window.RequestClose();
    EXPECT_THAT(core.closed, IsEmpty());
    loop.RunPending();
    EXPECT_EQ(core.closed.size(), 1U);
    EXPECT_TRUE(toolkit.message_box.shown.empty());
}

// Uses the same window, contacts and journal for group conversations. A test is either the host,
// who tells the members what happens and passes lines on, or a guest who deals with the host
// alone.
class GroupChatTest : public ChatWindowTest {
protected:
    // Alice hosts a conversation with bob, cy and dee; bob and cy accepted.
    void HostGroup() {
        window.SetGroupConversation(true, "K1", "P1", "");
        // AID-GONE belongs to no contact, so three participants remain of the four.
        window.SetParticipants({"AID-BOB", "AID-CY", "AID-GONE", "AID-DEE"});
        window.PostRebuild();
        loop.RunPending();
        // Reply 1 is an acceptance. Dee never answers and stays in the waiting state, which the
        // tests use to tell accepted members from the rest.
        window.OnParticipantReply("AID-BOB", 1);
        window.OnParticipantReply("AID-CY", 1);
        loop.RunPending();
        // The two replies were passed on to other members; clearing leaves the journal to what the
        // test itself causes.
        core.journal.clear();
        core.texts.clear();
    }
};

TEST_F(GroupChatTest, TheHostRelaysAMembersLineToTheOtherAcceptedMembersOnly) {
    HostGroup();
    EXPECT_EQ(window.Participants().size(), 3U);
    // Dee is the third participant, counted from 0, so the contact that was not found used up no
    // colour.
    EXPECT_EQ(window.Participants().at("AID-DEE").colour_index, 2);
    window.AppendGroupMessage("AID-BOB", "{\\rtf1\\pard hi\\par}", -1);
    // Bob's line goes to cy alone: bob wrote it and dee has not accepted. The writer goes along,
    // because cy receives it from the host.
    EXPECT_THAT(core.journal, ElementsAre("chime", "relay K1 c-cy AID-BOB -1"));
    // Index 1, since the chime holds index 0. The line is passed on byte for byte.
    EXPECT_EQ(core.texts[1], "{\\rtf1\\pard hi\\par}");
    EXPECT_THAT(TranscriptText(), HasSubstr("Bob Baker said:"));
    // A line from someone who is no participant is dropped whole.
    core.journal.clear();
    window.AppendGroupMessage("AID-STRANGER", "{\\rtf1\\pard x\\par}", -1);
    // Not even the chime sounds for it.
    EXPECT_THAT(core.journal, IsEmpty());
}

TEST_F(GroupChatTest, TheHostsOwnLineGoesToEveryAcceptedMember) {
    HostGroup();
    Type("all");
    window.OnSend();
    EXPECT_THAT(core.journal, ElementsAre("data K1 c-bob -1", "data K1 c-cy -1"));
}

TEST_F(GroupChatTest, AReplyIsToldToTheOthersStillInTheConversation) {
    window.SetGroupConversation(true, "K1", "P1", "");
    window.SetParticipants({"AID-BOB", "AID-CY", "AID-DEE"});
    // Reply 2 is a refusal. Bob and cy are told although neither has answered yet, while bob's
    // acceptance in the next line goes to cy alone, because dee is out.
    window.OnParticipantReply("AID-DEE", 2);
    window.OnParticipantReply("AID-BOB", 1);
    EXPECT_THAT(core.journal,
                ElementsAre("status K1 AID-DEE 2 AID-BOB", "status K1 AID-DEE 2 AID-CY",
                            "status K1 AID-BOB 1 AID-CY"));
    loop.RunPending();
    // The three states side by side: accepted, still waiting (the one in red) and refused.
    EXPECT_THAT(window.ParticipantsPage(), HasSubstr("[Bob Baker mim_ok black]"));
    EXPECT_THAT(window.ParticipantsPage(), HasSubstr("[Cy Cole mim_wait red]"));
    EXPECT_THAT(window.ParticipantsPage(), HasSubstr("[Dee Dunn mim_nok black]"));
}

TEST_F(GroupChatTest, TheHostGoingHiddenEndsItForEveryone) {
    HostGroup();
    core.hidden = true;
    window.RecheckParticipants();
    // Dee is told too, although she never accepted: the invitation she still holds is over as
    // well.
    EXPECT_THAT(core.journal, ElementsAre("end K1 AID-BOB", "end K1 AID-CY", "end K1 AID-DEE"));
    EXPECT_TRUE(window.HasEnded());
    EXPECT_THAT(TranscriptText(), HasSubstr("Conference has been terminated"));
    // The tools of an ended conversation do nothing.
    window.OnFont();
    window.OnColour();
    EXPECT_TRUE(toolkit.font_chooser.font_starts.empty());
    EXPECT_TRUE(toolkit.font_chooser.colour_starts.empty());
    // Closing an ended conversation asks nothing.
    window.RequestClose();
    EXPECT_TRUE(toolkit.message_box.shown.empty());
}

TEST_F(GroupChatTest, AGuestAcceptsThenSendsToTheHostAndEndsQuietlyWhenTheHostGoes) {
    // A guest names the host by cid; a host passes an empty one.
    window.SetGroupConversation(false, "K2", "P2", "c-bob");
    window.SetInvitedParticipants(
        {{"AID-ALICE", {0, "Alice Able"}}, {"AID-BOB", {1, "Bob Baker"}}});
    window.PostRebuild();
    loop.RunPending();
    EXPECT_THAT(window.HeaderPage(), HasSubstr("host=Bob Baker"));
    EXPECT_THAT(window.HeaderPage(), HasSubstr("href=\"ACCEPT\""));
    // Until the guest has accepted, a line stays unsent.
    Type("before");
    window.OnSend();
    EXPECT_THAT(core.journal, IsEmpty());
    window.OnLink("ACCEPT");
    // Once used, the link is gone from the header, so the invitation cannot be accepted twice
    // there.
    EXPECT_THAT(window.HeaderPage(), Not(HasSubstr("ACCEPT")));
    Type("after");
    window.OnSend();
    // A guest's line goes to the host alone, who passes it on to the others.
    EXPECT_THAT(core.journal, ElementsAre("reply K2 c-bob 1", "data K2 c-bob -1"));
    core.journal.clear();
    // The host going offline is enough to end the conversation at the next check, and nothing is
    // sent to a host who is gone.
    Contact("c-bob").presence = 0;
    window.RecheckParticipants();
    EXPECT_TRUE(window.HasEnded());
    EXPECT_THAT(core.journal, IsEmpty());
    // The host's End arriving after that ends nothing more: the line shows once.
    window.OnConferenceEnded();
    const std::string transcript = TranscriptText();
    const std::string ended = "Conference has been terminated";
    // The first and the last match are at the same place, so the line is not repeated.
    EXPECT_EQ(transcript.find(ended), transcript.rfind(ended));
}

TEST_F(GroupChatTest, AGroupDocumentActsOnlyFromTheContactEntitledToSendIt) {
    struct Case {
        bool host;
        int32_t kind;
        GroupSender from;
        std::string about;
        bool accepted;
    };
    // The third row writes the host's cid in capitals and is still accepted, so cids are compared
    // without regard to case. In the last row the right aid does not make up for an empty cid.
    const Case cases[] = {
        // A guest hears its host only, whoever the document is about.
        {false, MULTIIM_END, {"c-bob", "AID-BOB"}, "", true},
        {false, MULTIIM_END, {"c-cy", "AID-CY"}, "", false},
        {false, MULTIIM_STATUS, {"C-BOB", "AID-BOB"}, "AID-CY", true},
        {false, MULTIIM_DATA, {"c-cy", "AID-CY"}, "AID-CY", false},
        {false, MULTIIM_DATA, {"c-bob", "AID-BOB"}, "AID-CY", true},
        // The host hears a member only about that member itself, and never its end or status.
        {true, MULTIIM_DATA, {"c-bob", "AID-BOB"}, "AID-BOB", true},
        {true, MULTIIM_DATA, {"c-bob", "AID-BOB"}, "AID-CY", false},
        {true, MULTIIM_ACCEPT, {"c-cy", "AID-CY"}, "AID-CY", true},
        {true, MULTIIM_DECLINE, {"c-cy", "AID-CY"}, "AID-BOB", false},
        {true, MULTIIM_STATUS, {"c-bob", "AID-BOB"}, "AID-BOB", false},
        {true, MULTIIM_END, {"c-bob", "AID-BOB"}, "", false},
        {true, MULTIIM_DATA, {"", "AID-BOB"}, "AID-BOB", false},
    };
    for (const Case& c : cases) {
        // A fresh window for each row, so no role or participants carry over.
        ChatWindow group(core, toolkit, loop, &Templates);
        ASSERT_TRUE(group.LoadFrame());
        group.SetGroupConversation(c.host, "K", "P", c.host ? "" : "c-bob");
        group.SetParticipants({"AID-BOB", "AID-CY"});
        EXPECT_EQ(group.AcceptsGroupDocument(c.kind, c.from, c.about), c.accepted)
            << c.host << " " << c.kind << " " << c.from.cid << " " << c.about;
    }
    // A one-to-one window takes no group document at all.
    OpenWithBob();
    EXPECT_FALSE(window.AcceptsGroupDocument(MULTIIM_END, {"c-bob", "AID-BOB"}, ""));
}

TEST_F(GroupChatTest, LeavingAGroupAsksAndOnNoKeepsTheWindow) {
    window.SetGroupConversation(false, "K2", "P2", "c-bob");
    // The first close is answered with No and must leave the window and the journal untouched; the
    // second is answered with Yes.
    toolkit.message_box.answers = {platform::kAnswerNo, platform::kAnswerYes};
    window.RequestClose();
    loop.RunPending();
    EXPECT_THAT(core.closed, IsEmpty());
    window.RequestClose();
    loop.RunPending();
    // Leaving is told to the host as a reply with 0, the opposite of the 1 that accepting sends.
    // The window is closed under its conversation key.
    EXPECT_THAT(core.journal, ElementsAre("reply K2 c-bob 0"));
    EXPECT_THAT(core.closed, ElementsAre("K2"));
    EXPECT_EQ(toolkit.message_box.shown.at(0).text, "Leave this Conference.");
}

// The texts of the lines, byte for byte where the peers read them.
TEST(ChatLinesTest, HeadingsBodiesAndTheStatusLine) {
    LoadStrings();
    // The braces in the name are escaped; left as they are, they would open and close an RTF
    // group.
    EXPECT_EQ(OwnHeading("A{b}"),
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 Verdana;}{\\f1\\fswiss"
              "\\fprq2\\fcharset0 MS Sans Serif;}}{\\colortbl ;\\red128\\green0\\blue0;}\\viewkind4"
              "\\uc1\\pard\\cf1\\lang1033\\b\\f0\\fs20 A\\{b\\} said:\\cf0\\b0\\f1\\fs17\\par}");
    EXPECT_THAT(PeerHeading("x"), HasSubstr("\\red0\\green0\\blue255;"));
    EXPECT_THAT(ParticipantHeading("x", 0), HasSubstr("\\red255\\green153\\blue0;"));
    EXPECT_THAT(ParticipantHeading("x", 15), HasSubstr("\\red0\\green0\\blue0;"));
    // A large index such as 40 still gives a valid colour, the same black as 15.
    EXPECT_THAT(ParticipantHeading("x", 40), HasSubstr("\\red0\\green0\\blue0;"));
    // The indent goes in after the first \pard only, and a text without one comes back unchanged.
    EXPECT_EQ(IndentBody("{\\rtf1\\pard a\\pard b}"), "{\\rtf1\\pard\\li277 a\\pard b}");
    EXPECT_EQ(IndentBody("no paragraph"), "no paragraph");
    EXPECT_THAT(SoundEmoticonBody(13003, "Laugh", true),
                HasSubstr("dumdeedum   :::13003::: (Laugh)    sent.\\b0"));
    EXPECT_THAT(SoundEmoticonBody(13003, "", false), HasSubstr(":::13003::: ()    received."));
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so these values are 5 January 2026, shown
    // with the month first.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 3;
    when.tm_sec = 9;
    EXPECT_EQ(LastMessageLine(when), "Last Message Received At: 01/05/2026 07:03:09");
    // Spaces count as something to send; a box with nothing but line breaks does not.
    EXPECT_TRUE(HasTextToSend("   "));
    EXPECT_FALSE(HasTextToSend("\r\n\n"));
    EXPECT_EQ(InputLimit(true), 512);
    EXPECT_EQ(InputLimit(false), 1536);
}

}  // namespace
}  // namespace torvex
