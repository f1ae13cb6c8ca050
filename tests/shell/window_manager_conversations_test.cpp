/*
 * Tests how WindowManager opens, reuses, notifies and closes chat, group, whiteboard, video,
 * sharing-bar and browser windows, with headless platform parts in place of a real desktop. The
 * fixture gives the manager factories whose windows write their calls as text lines into logs that
 * the fixture owns, and a core that records outgoing whiteboard and sharing messages. A test
 * drives the manager, then compares those lines, so both the order of calls and the absence of
 * extra ones are checked. Work that the manager posts takes effect when the test runs the loop,
 * which is why several tests look at the state before and after RunPending.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/headless/headless_web_browser.h"
#include "shell/chat_keys.h"
#include "shell/template_store.h"
#include "shell/ui_messages.h"
#include "shell/window_manager.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/fake_video_session.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

// What a conversation window was told, in order: "activate", "minimise", "flash", "raise",
// "hide" and the view's calls.
struct WindowLog {
    // Kept in call order. Tests compare the whole vector where order and extra calls matter, and
    // use Has where one call is enough.
    std::vector<std::string> calls;
    // Set by the window's destructor, so a test can tell that a window is gone without touching
    // the window itself.
    bool destroyed = false;

    // Matches the full line, arguments included: "text" does not find "text hello 2".
    bool Has(const std::string& call) const {
        for (const std::string& made : calls) {
            if (made == call) {
                return true;
            }
        }
        return false;
    }
};

// Sits between a real window class and its recorder, so that the calls common to the window types
// are logged in one place. Base supplies the interface, which must have these virtual methods and
// a default constructor.
template <class Base>
class RecordingWindow : public Base {
public:
    // The log is held by reference and must outlive the window, because the destructor still
    // writes to it.
    explicit RecordingWindow(WindowLog& log) : log_(log) {}
    ~RecordingWindow() override { log_.destroyed = true; }

    // Reports success without loading anything, so a window can be opened here with no page behind
    // it.
    bool LoadFrame() override { return true; }
    void Activate() override { Note("activate"); }
    void ShowMinimized() override { Note("minimise"); }
    void Flash() override { Note("flash"); }
    void Raise() override { Note("raise"); }
    void Hide() override { Note("hide"); }

protected:
    void Note(std::string call) { log_.calls.push_back(std::move(call)); }

private:
    WindowLog& log_;
};

// Turns the arguments of a call into one line of text, separated by spaces. Expected lists in the
// tests must match this wording exactly.
class RecordingChat : public RecordingWindow<IMFrame> {
public:
    using RecordingWindow::RecordingWindow;

    void SetConversation(const std::string& key, const std::string& peer_id) override {
        Note("conversation " + key + " " + peer_id);
    }
    void SetGroupConversation(bool hosted_here, const std::string& key,
                              const std::string& second_key, const std::string& peer_id) override {
        // A hosted or invited group gives, for example, "group invited G1 P1 C3". An empty peer id
        // leaves a trailing space, which the test for an unknown inviter relies on.
        Note(std::string("group ") + (hosted_here ? "hosted " : "invited ") + key + " " +
             second_key + " " + peer_id);
    }
    void SetParticipants(const std::vector<std::string>& aids) override {
        // Records how many there are, not who they are; the same goes for the invited participants
        // below.
        Note("participants " + std::to_string(aids.size()));
    }
    void SetInvitedParticipants(const std::map<std::string, ShortStringPair>& list) override {
        Note("invited participants " + std::to_string(list.size()));
    }
    void PostRebuild() override { Note("rebuild"); }
    void PostIncomingText(const std::string& text, int32_t kind) override {
        Note("text " + text + " " + std::to_string(kind));
    }
    void RecheckParticipants() override { Note("recheck"); }
    void RefreshIfPeer(const std::string& cid) override { Note("refresh " + cid); }
    void OnParticipantReply(const std::string& participant, int32_t reply) override {
        Note("reply " + participant + " " + std::to_string(reply));
    }
    void SetParticipantStatus(const std::string& participant, uint16_t status) override {
        Note("status " + participant + " " + std::to_string(status));
    }
    void OnConferenceEnded() override { Note("ended"); }
    void AppendGroupMessage(const std::string& sender, const std::string& text,
                            int32_t sound_id) override {
        Note("group text " + sender + " " + text + " " + std::to_string(sound_id));
    }
    // Only the contact "C3" is heard.
    bool AcceptsGroupDocument(int32_t /*kind*/, const GroupSender& from,
                              const std::string& /*about*/) const override {
        return from.cid == "C3";
    }
};

// Besides logging, this recorder keeps the network number, since the window has to answer
// NetworkType with the value it was opened with.
class RecordingServiceChat : public RecordingWindow<IMFrameSvc> {
public:
    using RecordingWindow::RecordingWindow;

    // For key "Y1" on network 1 the line is "conversation Y1 1".
    void SetConversation(const std::string& key, int32_t network) override {
        network_ = network;
        Note("conversation " + key + " " + std::to_string(network));
    }
    int32_t NetworkType() const override { return network_; }
    void SetConference(const std::string& inviter, bool accepted) override {
        Note("conference " + inviter + (accepted ? " accepted" : ""));
    }
    void PostRebuild() override { Note("rebuild"); }
    void PostIncomingMessage(const std::string& sender, const std::string& text,
                             const std::string& plain_text) override {
        Note("message " + sender + " " + text + " " + plain_text);
    }
    // The plain text is left out of this line, unlike in PostIncomingMessage, which logs both
    // forms.
    void PostConferenceMessage(const std::string& sender, const std::string& text,
                               const std::string& /*plain_text*/) override {
        Note("conference message " + sender + " " + text);
    }
    void PostJoinLeave(int32_t /*network*/, const std::string& name, int32_t change) override {
        Note("join " + name + " " + std::to_string(change));
    }
    void ShowTypingNotice() override { Note("typing"); }

private:
    // Stays 0 until SetConversation gives the window its network.
    int32_t network_ = 0;
};

class RecordingWhiteboard : public RecordingWindow<WBFrame> {
public:
    using RecordingWindow::RecordingWindow;

    void SetSession(const std::string& key, uint32_t sender_number) override {
        Note("session " + key + " " + std::to_string(sender_number));
    }
    // Takes ownership of the screen. The log line must be chosen from the member, because the
    // parameter is null once it has been moved from.
    void SetHeaderScreen(std::unique_ptr<Screen> screen) override {
        header = std::move(screen);
        Note(header != nullptr ? "header" : "no header");
    }
    void UpdateTitle() override { Note("title"); }
    void SetEditable(bool editable) override { Note(editable ? "editable" : "read-only"); }
    void ClearBoard() override { Note("clear"); }
    void PostIncomingData(const std::string& data, uint32_t length) override {
        Note("data " + data + " " + std::to_string(length));
    }

    // Keeps the screen alive as long as the window; null when the window was given none.
    std::unique_ptr<Screen> header;
};

// A camera that is there or not.
class ScriptedVideoSession : public test::FakeVideoSession {
public:
    // The camera flag is copied here, so changing the fixture's flag later does not affect a
    // session that already exists. The log is shared by the sessions of one test and must outlive
    // them.
    ScriptedVideoSession(bool camera, std::vector<std::string>& log) : camera_(camera), log_(log) {}

    bool Init() override { return Note("init"); }
    bool IsMediaGraphAvailable() override { return Note("media"); }
    // Note comes first and returns true, so the question is logged even when the answer is no.
    bool HasCaptureDevice() override { return Note("device") && camera_; }
    // Without a camera the format is refused, but the attempt still appears in the log, such as
    // "format 176x144@30".
    bool SetCaptureFormat(int32_t width, int32_t height, int32_t rate) override {
        return Note("format " + std::to_string(width) + "x" + std::to_string(height) + "@" +
                    std::to_string(rate)) &&
               camera_;
    }
    void StopSending() override { Note("stop sending"); }
    void StopReceiving() override { Note("stop receiving"); }
    void Close() override { Note("close"); }

private:
    // Returns true so that a method can log and succeed in one expression, or join the result with
    // its own condition.
    bool Note(std::string call) {
        log_.push_back(std::move(call));
        return true;
    }

    bool camera_;
    std::vector<std::string>& log_;
};

// The core's whiteboard and desktop-sharing messages, as they would be sent.
class RecordingCore : public AppCore {
public:
    using AppCore::AppCore;

    // A key that no test has set counts as state 0. The map is searched by std::string, hence the
    // copy of the view.
    int32_t GetWBSessionState(std::string_view key) override {
        const auto found = wb_states.find(std::string(key));
        return found != wb_states.end() ? found->second : 0;
    }
    // Nothing leaves the core: the three overrides from here on append to one list, so the order
    // between different kinds of message can be checked too.
    void SendWBRequest(std::string_view key, const std::string& cid) override {
        sent.push_back("request " + std::string(key) + " " + cid);
    }
    void SendWBReinvite(std::string_view key) override {
        sent.push_back("reinvite " + std::string(key));
    }
    void PostDesktopShareStop() override { sent.push_back("stop sharing"); }

    // Tests write a session's state here before they call the manager, keyed by the conversation
    // key in upper case, as in "USER3USER7".
    std::map<std::string, int32_t> wb_states;
    std::vector<std::string> sent;
};

// Gives ownership of the objects to the caller and keeps plain pointers, so tests can inspect the
// headless objects behind the manager's windows.
class KeepingToolkit : public platform::HeadlessUiToolkit {
public:
    std::unique_ptr<platform::Frame> CreateFrame() override {
        auto frame = std::make_unique<platform::HeadlessFrame>();
        // The pointer has to be taken before the return, which moves ownership out of the local
        // variable.
        frames.push_back(frame.get());
        return frame;
    }
    std::unique_ptr<platform::HtmlView> CreateHtmlView() override {
        auto view = std::make_unique<platform::HeadlessHtmlView>();
        views.push_back(view.get());
        return view;
    }
    std::unique_ptr<platform::WebBrowser> CreateWebBrowser() override {
        auto browser = std::make_unique<platform::HeadlessWebBrowser>();
        browsers.push_back(browser.get());
        return browser;
    }
    // Only those of open windows may be used.
    std::vector<platform::HeadlessFrame*> frames;
    std::vector<platform::HeadlessHtmlView*> views;
    std::vector<platform::HeadlessWebBrowser*> browsers;
};

// Each test gets a fresh manager and core, signed in as "user7" with three contacts: "user3" is
// C3, "user4" is C4 and "user5" is C5. Other logins and ids, such as "stranger" and "C9", stand
// for people who are not in the list.
class ConversationWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadStrings();
        // Conversation keys are built from this login and the contact's, so a test that needs
        // another user changes it before opening windows.
        AppCoreProbe::Profile(core).login_id = "user7";
        for (const auto& [login, cid] : std::vector<std::pair<std::string, std::string>>{
                 {"user3", "C3"}, {"user4", "C4"}, {"user5", "C5"}}) {
            AddContact(login, cid);
        }
        // The factories capture the fixture and run later, when the manager needs a window. Every
        // window gets a log of its own, so chats[0] belongs to the first chat created, chats[1] to
        // the second.
        WindowManager::ConversationFactories factories;
        factories.chat = [this] { return std::make_unique<RecordingChat>(NewLog(chats)); };
        factories.service_chat = [this] {
            return std::make_unique<RecordingServiceChat>(NewLog(service_chats));
        };
        factories.whiteboard = [this] {
            return std::make_unique<RecordingWhiteboard>(NewLog(boards));
        };
        factories.video_session = [this] {
            // The camera flag is read when the session is created, so a test sets it before
            // opening one.
            return std::make_unique<ScriptedVideoSession>(camera, video);
        };
        manager.SetConversationFactories(std::move(factories));
    }

    // Puts the record straight into the core's store. The aid is derived from the cid: "C3" gets
    // "A-C3", the form the group chat tests use for participants.
    void AddContact(const std::string& login, const std::string& cid) {
        auto record = std::make_unique<ContactRecord>();
        record->login_id = login;
        record->cid = cid;
        record->aid = "A-" + cid;
        AppCoreProbe::Store(core).contacts.push_back(std::move(record));
    }

    // Logs are allocated one by one, so the reference handed to a window stays valid when the
    // vector grows.
    static WindowLog& NewLog(std::vector<std::unique_ptr<WindowLog>>& logs) {
        logs.push_back(std::make_unique<WindowLog>());
        return *logs.back();
    }

    // Keeps the texts of the notification from now on.
    void Subscribe(const std::string& name) { manager.RegisterSink({name}, &sink); }

    class Sink : public ViewEventSink {
    public:
        // A notification without text is recorded with "-", so "WBREFRESH USER3USER7" also shows
        // that the key travelled with it.
        bool Deliver(const std::string& name, uint32_t /*a*/, uint32_t /*b*/,
                     platform::Payload payload) override {
            auto text = payload.Take<std::string>();
            delivered.push_back(name + " " + (text ? *text : "-"));
            return true;
        }
        std::vector<std::string> delivered;
    };

    // Members are destroyed in reverse order of declaration. The logs come before the manager, so
    // windows that it closes on its way out can still mark them destroyed.
    std::vector<std::unique_ptr<WindowLog>> chats;
    std::vector<std::unique_ptr<WindowLog>> service_chats;
    std::vector<std::unique_ptr<WindowLog>> boards;
    std::vector<std::string> video;
    bool camera = true;
    Sink sink;

    platform::HeadlessLoop loop;
    KeepingToolkit toolkit;
    test::FakeCoreEnvironment environment;
    RecordingCore core{environment};
    platform::HeadlessSkin skin;
    // Declared last because it refers to the loop, toolkit, core and skin above; they are built
    // before it and outlive it.
    WindowManager manager{loop, toolkit, core, skin};
};

TEST_F(ConversationWindowsTest, AChatOpenedByTheUserAndOneOpenedByThePeerAreOneWindow) {
    // C9 is not a contact, so no window is created.
    manager.OpenChat("C9");
    EXPECT_TRUE(chats.empty());

    manager.OpenChat("C3");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->calls,
              (std::vector<std::string>{"conversation USER3USER7 C3", "rebuild", "activate"}));

    // The peer's message to the open window (its login written in another case) flashes it and
    // adds the text; no second window opens, and opening it again only raises it.
    manager.ShowIncomingChat("USER3", "hello", 2);
    manager.OpenChat("C3");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->calls,
              (std::vector<std::string>{"conversation USER3USER7 C3", "rebuild", "activate",
                                        "flash", "text hello 2", "raise"}));
    // A message from a login outside the contact list opens no window.
    manager.ShowIncomingChat("stranger", "hi", 0);
    EXPECT_EQ(chats.size(), 1u);
}

// Setting factories merges them: an empty entry leaves the earlier factory in place. Here just the
// video factory is given, and chats must still open through the one from SetUp.
TEST_F(ConversationWindowsTest, ASubsystemRegisteringItsKindKeepsTheOthersFactories) {
    WindowManager::ConversationFactories video_only;
    video_only.video_session = [this] {
        return std::make_unique<ScriptedVideoSession>(true, video);
    };
    manager.SetConversationFactories(std::move(video_only));
    manager.OpenChat("C3");
    EXPECT_EQ(chats.size(), 1u);
    int later = 0;
    // Replaces the chat factory alone. The counter proves that the second chat came from the new
    // one, as both factories write to the same list of logs.
    manager.SetChatFactory([&] {
        ++later;
        return std::make_unique<RecordingChat>(NewLog(chats));
    });
    manager.OpenChat("C4");
    EXPECT_EQ(chats.size(), 2u);
    EXPECT_EQ(later, 1);
}

TEST_F(ConversationWindowsTest, OnlyTheFirstIncomingConversationTakesTheFocus) {
    manager.ShowIncomingChat("user3", "one", 0);
    manager.ShowIncomingChat("user4", "two", 0);
    manager.ShowIncomingChat("user5", "three", 0);
    ASSERT_EQ(chats.size(), 3u);
    EXPECT_TRUE(chats[0]->Has("activate"));
    // The later two open minimised and flashing, so a new message does not take the focus from the
    // window in use.
    for (int i : {1, 2}) {
        EXPECT_FALSE(chats[i]->Has("activate")) << i;
        EXPECT_TRUE(chats[i]->Has("minimise")) << i;
        EXPECT_TRUE(chats[i]->Has("flash")) << i;
    }

    // The same rule for other networks' chats; the first of them comes to the front, whatever
    // the own network's windows.
    manager.ShowIncomingServiceChat("Y1", "sam", 1, "hey", "hey!");
    // A conference follows the same rule as a message: a service chat is already open, so this one
    // is minimised and flashed.
    manager.OpenServiceConference("Y2", "ann", 1, true);
    ASSERT_EQ(service_chats.size(), 2u);
    EXPECT_EQ(service_chats[0]->calls,
              (std::vector<std::string>{"conversation Y1 1", "rebuild", "activate",
                                        "message sam hey hey!"}));
    EXPECT_EQ(service_chats[1]->calls,
              (std::vector<std::string>{"conversation Y2 1", "conference ann accepted", "rebuild",
                                        "minimise", "flash"}));
    // Both service chats were opened with network 1, so both close. The loop is not run in
    // between, so they must be gone when the call returns.
    manager.CloseServiceChatsOfNetwork(1);
    EXPECT_TRUE(service_chats[0]->destroyed);
    EXPECT_TRUE(service_chats[1]->destroyed);
}

// Keys join the two logins in upper case, the smaller one first. For the user "aba", contact "ab"
// gives AB + ABA and contact "ba" gives ABA + BA, both "ABABA". The manager therefore needs
// another key to tell the windows apart.
TEST_F(ConversationWindowsTest, ContactsWhoseLoginsShareTheConversationKeyGetWindowsOfTheirOwn) {
    AppCoreProbe::Profile(core).login_id = "aba";
    AddContact("ab", "CAB");
    AddContact("ba", "CBA");
    manager.ShowIncomingChat("ab", "from ab", 0);
    manager.ShowIncomingChat("ba", "from ba", 0);
    ASSERT_EQ(chats.size(), 2u);
    // Towards the peers both keep the key they share.
    EXPECT_EQ(chats[0]->calls[0], "conversation ABABA CAB");
    EXPECT_EQ(chats[1]->calls[0], "conversation ABABA CBA");

    // The window key is built from both logins and, unlike the conversation key, differs for "ab"
    // and "ba", so just the first window closes.
    manager.CloseChatWindow(ConversationWindowKey("aba", "ab"));
    EXPECT_TRUE(chats[0]->destroyed);
    EXPECT_FALSE(chats[1]->destroyed);
}

TEST_F(ConversationWindowsTest, GroupConversationsAreKeptUnderTheirKeyAndReachTheirWindow) {
    manager.StartGroupChat({"C3", "C4"});
    ASSERT_EQ(chats.size(), 1u);
    // The key of a chat started here is generated, so the test checks the prefix and not the whole
    // line.
    const std::string started = chats[0]->calls[0];
    EXPECT_EQ(started.rfind("group hosted ", 0), 0u) << started;
    EXPECT_EQ(chats[0]->calls[1], "participants 2");

    // Keyed by aid with empty name pairs, because the recorder logs nothing but the number of
    // entries.
    const std::map<std::string, ShortStringPair> participants{{"A-C3", {}}, {"A-C5", {}}};
    manager.OpenGroupChatInvitation("G1", "P1", "user3", participants);
    // The second invitation to G1 must not add a window: the hosted chat, G1 and G2 make three.
    manager.OpenGroupChatInvitation("G1", "P1", "user3", participants);
    manager.OpenGroupChatInvitation("G2", "P2", "stranger", participants);
    ASSERT_EQ(chats.size(), 3u);
    EXPECT_EQ(chats[1]->calls,
              (std::vector<std::string>{"group invited G1 P1 C3", "invited participants 2",
                                        "rebuild", "activate"}));
    // "stranger" is no contact, so the peer id is empty and the line ends in a space. The
    // invitation still opens a window.
    EXPECT_EQ(chats[2]->calls[0], "group invited G2 P2 ");

    // The recorder accepts group events from C3 and refuses those from C5, so each kind of event
    // sent by "other" must leave no trace.
    const GroupSender host{"C3", "A-C3"};
    const GroupSender other{"C5", "A-C5"};
    manager.GroupChatMessage("G1", "user3", "hi all", 4, host);
    manager.GroupChatMessage("G1", "user3", "not heard", 4, other);
    manager.GroupChatReply("G1", 2, "A-C5", host);
    manager.GroupChatStatus("G1", "A-C3", 1, host);
    manager.GroupChatStatus("G1", "A-C3", 2, other);
    manager.GroupChatEnded("G1", other);
    manager.GroupChatEnded("G1", host);
    // No window has the key G9, so this event is dropped.
    manager.GroupChatEnded("G9", host);
    // Skips the four calls made while opening, which were checked above. Of the eight events, four
    // remain: the three from C5 and the one for G9 are missing.
    EXPECT_EQ(std::vector<std::string>(chats[1]->calls.begin() + 4, chats[1]->calls.end()),
              (std::vector<std::string>{"group text user3 hi all 4", "reply A-C5 2",
                                        "status A-C3 1", "ended"}));
}

TEST_F(ConversationWindowsTest, AVideoSessionNeedsACameraUnlessItOnlyReceives) {
    camera = false;
    EXPECT_FALSE(manager.OpenVideoSession());
    EXPECT_FALSE(manager.HasVideoSession());
    // The missing camera ends the attempt after the device check. What was started is then shut
    // down in full, and no session is kept.
    EXPECT_EQ(video, (std::vector<std::string>{"init", "media", "device", "stop sending",
                                               "stop receiving", "close"}));

    video.clear();
    EXPECT_TRUE(manager.OpenVideoSessionNoCamera());
    EXPECT_TRUE(manager.HasVideoSession());
    // The same "no" from the device check is ignored here, and so is the refused capture format:
    // the session stays open for receiving.
    EXPECT_EQ(video, (std::vector<std::string>{"init", "media", "device", "format 176x144@30"}));
    // An open session answers at once.
    EXPECT_TRUE(manager.OpenVideoSession());

    video.clear();
    manager.CloseVideoWindow();
    EXPECT_FALSE(manager.HasVideoSession());
    EXPECT_EQ(video, (std::vector<std::string>{"stop sending", "stop receiving", "close"}));

    // Needed for the last step: the new session copies this flag, and opening in the normal way
    // succeeds once there is a camera.
    camera = true;
    video.clear();
    EXPECT_TRUE(manager.OpenVideoSession());
    EXPECT_EQ(video, (std::vector<std::string>{"init", "media", "device", "format 176x144@30"}));
}

TEST_F(ConversationWindowsTest, EachWhiteboardSessionKeyHasOneWindowThatItsEventsReach) {
    // Has to come before the first whiteboard opens, or the first refresh would be missed.
    Subscribe("WBREFRESH");
    manager.ShowWhiteboard("C9");
    EXPECT_TRUE(boards.empty());

    // USER3 comes first in the key: user7's board gives ids under 1.
    manager.ShowWhiteboard("C3");
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]->calls, (std::vector<std::string>{"session USER3USER7 1", "no header",
                                                          "activate", "title", "read-only"}));
    EXPECT_EQ(core.sent, (std::vector<std::string>{"request USER3USER7 C3"}));

    // Still running: only raised.
    manager.ShowWhiteboard("C3");
    EXPECT_EQ(boards[0]->calls.back(), "raise");
    EXPECT_EQ(core.sent.size(), 1u);

    // With state 4 under this key, showing the board again clears the existing window and sends a
    // new invitation, where state 0 merely raised it.
    core.wb_states["USER3USER7"] = 4;
    manager.ShowWhiteboard("C3");
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(boards[0]->calls.end() - 2, boards[0]->calls.end()),
              (std::vector<std::string>{"clear", "raise"}));
    EXPECT_EQ(core.sent.back(), "reinvite USER3USER7");
    EXPECT_EQ(sink.delivered,
              (std::vector<std::string>{"WBREFRESH USER3USER7", "WBREFRESH USER3USER7"}));

    // The peer's invitation under the same key raises the window the table keeps.
    manager.OpenWhiteboardRequest("USER3USER7", "C3");
    EXPECT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]->calls.back(), "raise");

    // A contact whose LoginID comes after the user's: ids under 0.
    AddContact("zed", "C8");
    manager.OpenWhiteboardRequest("USER7ZED", "C8");
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[1]->calls.front(), "session USER7ZED 0");
    // Each of these calls adds one line: the refresh unlocks the board, the data is passed on with
    // its length, and the rejection locks it again. The unknown key NOBODY adds none.
    manager.RefreshWhiteboard("USER7ZED");
    manager.WhiteboardData("USER7ZED", "<wb/>", 5);
    manager.WhiteboardRejected("USER7ZED");
    manager.RefreshWhiteboard("NOBODY");
    EXPECT_EQ(std::vector<std::string>(boards[1]->calls.end() - 3, boards[1]->calls.end()),
              (std::vector<std::string>{"editable", "data <wb/> 5", "read-only"}));

    // A re-invitation clears and locks its own board alone.
    const std::vector<std::string> first_board = boards[0]->calls;
    manager.WhiteboardReinvited("USER7ZED");
    manager.WhiteboardReinvited("NOBODY");
    EXPECT_EQ(std::vector<std::string>(boards[1]->calls.end() - 2, boards[1]->calls.end()),
              (std::vector<std::string>{"clear", "read-only"}));
    EXPECT_EQ(boards[0]->calls, first_board);

    // Ending the sessions locks the boards but keeps their windows; closing is a separate step, by
    // key or for all at once.
    manager.EndAllWhiteboards();
    EXPECT_EQ(boards[0]->calls.back(), "read-only");
    manager.CloseWhiteboard("USER3USER7");
    EXPECT_TRUE(boards[0]->destroyed);
    EXPECT_FALSE(boards[1]->destroyed);
    manager.CloseAll(false);
    EXPECT_TRUE(boards[1]->destroyed);
}

// The core holds one session per key: while one contact's board holds the key that another
// contact's LoginID gives too, that contact's board does not open, and the open one is left be.
TEST_F(ConversationWindowsTest, AWhiteboardKeyHeldByAnotherContactOpensNoBoard) {
    AppCoreProbe::Profile(core).login_id = "aba";
    AddContact("ab", "CAB");
    AddContact("ba", "CBA");
    manager.ShowWhiteboard("CAB");
    ASSERT_EQ(boards.size(), 1u);
    // Taken before the second contact tries, so any call to the open board, even a raise, would
    // show up as a difference.
    const std::vector<std::string> held = boards[0]->calls;
    // State 4 is the one that led to a clear and a reinvite in the previous test. For the other
    // contact neither may happen, so the single request to CAB stays the only message.
    core.wb_states["ABABA"] = 4;
    manager.ShowWhiteboard("CBA");
    EXPECT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]->calls, held);
    EXPECT_EQ(core.sent, (std::vector<std::string>{"request ABABA CAB"}));
}

TEST_F(ConversationWindowsTest, TheSharingBarStopsOnlyOnItsExactLinkAndClosesThroughTheMainWindow) {
    manager.ShowQuickLaunch();
    QuickLaunch* bar = manager.GetQuickLaunch();
    ASSERT_NE(bar, nullptr);
    // The cast holds because the toolkit of these tests creates headless frames; the same goes for
    // the page below.
    auto* window = static_cast<platform::HeadlessFrame*>(bar->Window());
    EXPECT_TRUE(window->IsVisible());
    EXPECT_TRUE(window->captionless());
    EXPECT_TRUE(window->stay_on_top());
    EXPECT_EQ(window->Bounds().left, 2);
    EXPECT_EQ(window->Bounds().top, 2);
    // Showing the bar again must return the same object, not a second bar.
    manager.ShowQuickLaunch();
    EXPECT_EQ(manager.GetQuickLaunch(), bar);

    // The program's page, with two links that look like its own.
    auto* page = static_cast<platform::HeadlessHtmlView*>(bar->Page());
    EXPECT_FALSE(page->scrollbars());
    TemplateStore templates;
    templates.LoadTemplates();
    std::string page_text;
    templates.GetTemplate("QUICKLAUNCH.HTM", page_text);
    // The two added links differ from the real one in case or length. They exist on the page, so
    // clicking them works, and any effect would come from a link comparison that is too loose.
    page->LoadHtml(page_text + R"(<a href="stopsharing">a</a><a href="STOP">b</a>)");
    // Without a main window the deferred close has nowhere to go, and the bar stays.
    ASSERT_TRUE(page->ClickLink("STOPSHARING"));
    loop.RunPending();
    EXPECT_EQ(manager.GetQuickLaunch(), bar);
    EXPECT_EQ(core.sent, (std::vector<std::string>{"stop sharing"}));

    // From here on the deferred close has a main window to go through.
    ASSERT_TRUE(manager.CreateMainFrame(false));
    core.sent.clear();
    for (const char* other : {"stopsharing", "STOP"}) {
        EXPECT_TRUE(page->ClickLink(other)) << other;
    }
    loop.RunPending();
    // Checked after the loop has run, so a stop or a close that was merely posted would be caught
    // too.
    EXPECT_TRUE(core.sent.empty());
    EXPECT_EQ(manager.GetQuickLaunch(), bar);

    ASSERT_TRUE(page->ClickLink("STOPSHARING"));
    // Not inside the bar's own click.
    EXPECT_EQ(manager.GetQuickLaunch(), bar);
    loop.RunPending();
    EXPECT_EQ(manager.GetQuickLaunch(), nullptr);
    EXPECT_EQ(core.sent, (std::vector<std::string>{"stop sharing"}));
}

TEST_F(ConversationWindowsTest, TheBrowserWindowOpensPagesAtItsSizeAndForgetsItselfWhenClosed) {
    // No browser window exists yet, so this address is dropped: the browser created next has
    // visited nothing.
    manager.BrowseIptv("http://127.0.0.1/nowhere");
    manager.ShowIptvBrowser();
    BrowserFrame* browser = manager.IptvBrowser();
    ASSERT_NE(browser, nullptr);
    auto* window = static_cast<platform::HeadlessFrame*>(browser->Window());
    // The toolkit's newest browser is the one inside the window just shown.
    auto* web = toolkit.browsers.back();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_FALSE(window->resizable());
    EXPECT_TRUE(window->menus().empty());
    // The window starts at 600 by 550, centred, and goes to 800 by 550 when a page is opened.
    EXPECT_EQ(window->Bounds(), platform::CenteredOn(window->Desktop(), 600, 550));
    EXPECT_TRUE(web->visited.empty());

    const platform::Rect open_size = platform::CenteredOn(window->Desktop(), 800, 550);
    manager.BrowseIptv("http://127.0.0.1/a");
    // Opening is posted, so nothing is visited until the loop runs.
    EXPECT_TRUE(web->visited.empty());
    loop.RunPending();
    EXPECT_EQ(web->visited, std::vector<std::string>{"http://127.0.0.1/a"});
    EXPECT_EQ(window->Bounds(), open_size);

    // No address, or an empty one, goes nowhere but still sizes the window; navigating leaves a
    // window the user moved where it is.
    const platform::WindowHandle view = browser->GetActiveView()->Handle();
    // Moves the window away first, so the next check can tell whether the message sized it again.
    window->SetBounds({5, 6, 105, 106});
    platform::PostMessage(view, UM_BROWSER_OPEN, 0, 0);
    loop.RunPending();
    EXPECT_EQ(window->Bounds(), open_size);
    window->SetBounds({5, 6, 105, 106});
    platform::PostMessage(view, UM_BROWSER_OPEN, 0, 0, platform::Payload(DuplicateString("")));
    // Posted right behind the empty open: that one sizes the window, and this one visits its page
    // without changing the bounds.
    platform::PostMessage(view, UM_BROWSER_NAVIGATE, 0, 0,
                          platform::Payload(DuplicateString("http://127.0.0.1/b")));
    loop.RunPending();
    EXPECT_EQ(window->Bounds(), open_size);
    window->SetBounds({5, 6, 105, 106});
    platform::PostMessage(view, UM_BROWSER_NAVIGATE, 0, 0,
                          platform::Payload(DuplicateString("http://127.0.0.1/c")));
    loop.RunPending();
    EXPECT_EQ(window->Bounds(), (platform::Rect{5, 6, 105, 106}));
    // The two opens without an address added nothing, so three pages remain, in the order they
    // were asked for.
    EXPECT_EQ(web->visited, (std::vector<std::string>{"http://127.0.0.1/a", "http://127.0.0.1/b",
                                                      "http://127.0.0.1/c"}));

    manager.ShowIptvBrowser();
    EXPECT_EQ(manager.IptvBrowser(), browser);
    // Closing is deferred as well: the manager still returns the browser until the loop has run,
    // and null afterwards.
    window->RequestClose();
    EXPECT_EQ(manager.IptvBrowser(), browser);
    loop.RunPending();
    EXPECT_EQ(manager.IptvBrowser(), nullptr);
}

}  // namespace
}  // namespace torvex
