#include "shell/core_message_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calls/call_events.h"
#include "calls/video_session.h"
#include "deskshare/desktop_share_event.h"
#include "im/im_network_event.h"
#include "presence/peer_events.h"
#include "service/contact_events.h"
#include "shell/ui_messages.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/app_core_probe.h"
#include "transfer/wb_session_event.h"

namespace torvex {
namespace {

using Lines = std::vector<std::string>;

// "a|b" -> {"a", "b"}; "" -> {}.
Lines Split(const std::string& joined) {
    Lines lines;
    std::stringstream in(joined);
    for (std::string line; std::getline(in, line, '|');) {
        lines.push_back(line);
    }
    return lines;
}

std::atomic<int> live_events{0};

// An event of any class that counts how many of its kind are alive.
template <class Event>
class Counted : public Event {
public:
    template <class... Args>
    explicit Counted(Args&&... args) : Event(std::forward<Args>(args)...) {
        ++live_events;
    }
    ~Counted() override { --live_events; }
};

class CoreMessageDispatchTest : public test::MainWindowTest {
protected:
    void SetUp() override {
        live_events = 0;
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        sink.events.clear();
        manager.reset();
        EXPECT_EQ(live_events, 0) << "an event was not freed";
    }

    // A whiteboard session with the contact.
    void OpenWhiteboard(const std::string& key, const std::string& cid) {
        auto session = std::make_unique<WBSession>();
        session->peer = cid;
        session->state = 2;
        test::AppCoreProbe::Whiteboards(core)[key] = std::move(session);
    }
    int32_t WhiteboardState(const std::string& key) {
        auto& sessions = test::AppCoreProbe::Whiteboards(core);
        const auto found = sessions.find(key);
        return found != sessions.end() ? found->second->state : -1;
    }
};

struct ResultCase {
    int32_t type;
    bool ok;
    int32_t code;
    std::string notes;
    std::string calls;
    std::string opens;  // a screen the result opens
};

class ResultTableTest : public CoreMessageDispatchTest,
                        public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTableTest, AResultBecomesItsNotificationsInOrder) {
    const ResultCase& c = GetParam();
    Report(c.ok, c.code, c.type);
    EXPECT_EQ(sink.notes, Split(c.notes));
    EXPECT_EQ(manager->calls, Split(c.calls));
    if (!c.opens.empty()) {
        EXPECT_TRUE(manager->IsScreenOpen(c.opens)) << c.opens;
    }
    EXPECT_EQ(manager->IsScreenOpen("FILETRANSFER"), c.opens == "FILETRANSFER");
}

INSTANTIATE_TEST_SUITE_P(
    TheTable, ResultTableTest,
    ::testing::Values(
        ResultCase{EVT_UNHIDE, true, 0,
                   "FROMHIDDEN 0 0|PROFILEUPDATED 0 0|OMUPDATED 0 0|VMUPDATED 0 0", "", ""},
        ResultCase{EVT_ADD_CONTACT, true, 3, "ADDCONTACT 3 1", "", ""},
        ResultCase{EVT_REJECT_CONTACT, false, 0, "REFRESHCONTACTVIEW 0 0", "", ""},
        ResultCase{EVT_RENAME_GROUP, false, 0, "", "", ""},
        ResultCase{EVT_CANCEL_CONTACT_REQUEST, true, 0, "REFRESHCONTACTVIEW 0 0", "", ""},
        ResultCase{EVT_DELETE_CONTACT, true, 0, "REFRESHCONTACTVIEW 0 0", "RecheckChatParticipants",
                   ""},
        ResultCase{EVT_UPDATE_PROFILE, true, 5, "UPDATEPROFILE 5 1", "RebuildChatWindows", ""},
        ResultCase{EVT_CHANGE_PASSWORD, false, 7, "CHANGEPASSWORD 7 0", "", ""},
        ResultCase{EVT_ADD_PROVIDER, true, 0, "REFRESHCONTACTVIEW 0 0|ADDSIPPROVIDER 0 1", "", ""},
        ResultCase{EVT_MODIFY_PROVIDER, false, 2, "REFRESHCONTACTVIEW 0 0|UPDSIPPROVIDER 2 0", "",
                   ""},
        ResultCase{EVT_ADD_SIP_CONTACT, true, 0, "ADDSIPCONTACT 0 1", "", ""},
        ResultCase{EVT_DELETE_OFFLINE_MESSAGE, true, 0, "DELETEOFFLINEMSG 0 1|PROFILEUPDATED 0 0",
                   "", ""},
        ResultCase{EVT_SET_SMS_SETTINGS, true, 1, "SETSMS 1 1", "", ""},
        ResultCase{EVT_SEND_SMS, false, 4, "SENDSMS 4 0", "", ""},
        ResultCase{EVT_SEND_EMAIL, true, 0, "SENDEMAIL 0 1", "", ""},
        ResultCase{EVT_SAVE_PORTFOLIO, true, 0, "MANAGESTOCKS 0 1", "", ""},
        ResultCase{EVT_STOCK_QUOTES, true, 8, "STOCKSUI 0 0", "", ""},
        ResultCase{EVT_ADD_ADDRESS_ENTRY, true, 9, "ADDADDRESSENTRYUI 0 1|PHONEBOOKUPDATE 0 0", "",
                   ""},
        ResultCase{EVT_MODIFY_ADDRESS_ENTRY, false, 9, "MODADDRESSENTRYUI 9 0|PHONEBOOKUPDATE 0 0",
                   "", ""},
        ResultCase{EVT_DELETE_ADDRESS_ENTRY, true, 0, "DELADDRESSENTRY 0 1|PHONEBOOKUPDATE 0 0", "",
                   ""},
        ResultCase{EVT_SEND_VOICEMAIL, true, 0, "SENDVM 0 1", "", ""},
        ResultCase{EVT_GET_VOICEMAIL, true, 0, "FETCHVM 0 1|MWISTATUS 0 0", "", ""},
        ResultCase{EVT_DELETE_VOICEMAIL, false, 0, "DELETEVM 0 0|MWISTATUS 0 0", "", ""},
        ResultCase{EVT_FORWARD_VOICEMAIL, true, 0, "FORWARDVM 0 1", "", ""},
        ResultCase{EVT_ADD_CALL_LOG, true, 0, "NOTIFYCALLLOG 0 0|PROFILEUPDATED 0 0", "", ""},
        ResultCase{EVT_DELETE_CALL_LOG, false, 0, "NOTIFYCALLLOG 0 0|PROFILEUPDATED 0 0", "", ""},
        ResultCase{EVT_FEED_RESULT, true, 4, "ADDRSS 4 1", "", ""},
        ResultCase{EVT_VIDEO_UPDATE, true, 900, "VIDEOUPDATE 0 900", "", ""},
        ResultCase{EVT_PICTURE_CHANGED, true, 2, "CUSTOMPICTURE 2 1|CUSTOMPICTUREUPDATE 0 0", "",
                   ""},
        ResultCase{EVT_PEER_PICTURE_CHANGED, true, 0,
                   "CUSTOMPICTURENOTIFY 0 0|CALLPROFILEUPDATE 0 0|VIDEOUPDATE 0 0",
                   "RebuildChatWindows", ""},
        ResultCase{EVT_FILE_TRANSFER, true, 1, "FTSTATUS 1 1", "", ""},
        ResultCase{EVT_FILE_TRANSFER, true, 2, "FTSTATUS 2 1", "", "FILETRANSFER"},
        ResultCase{EVT_GET_BALANCE, true, 0,
                   "PSTNACCOUNTBALANCE 0 0|BALANCE 0 0|MAINVIEWPSTNBALANCE 0 0", "", ""},
        ResultCase{EVT_FETCH_STATION_PLAYLIST, true, 5, "FETCHRADIOSTATION 0 1", "", ""},
        ResultCase{EVT_END_SESSION, true, 0, "RESETIMTABS 0 0|SIGNOUTHDR 0 0|SHUTDOWN 0 1", "", ""},
        ResultCase{EVT_END_SESSION, true, 1, "RESETIMTABS 0 0|SIGNOUTHDR 0 0|SHUTDOWN 0 0", "", ""},
        ResultCase{EVT_END_SESSION, true, 2, "RESETIMTABS 0 0|SIGNOUTHDR 0 0|SHUTDOWN 0 0", "", ""},
        ResultCase{EVT_DESKTOP_SHARE_OFFER, true, 0, "", "", "DSIN"},
        ResultCase{EVT_DESKTOP_SHARE_ABORTED, false, 0, "CLOSEDSIN 0 0|CLOSEDSWAIT 0 0",
                   "CloseQuickLaunch 0", ""},
        ResultCase{EVT_START_DESKTOP_SHARE, true, 0, "", "ShowQuickLaunch", ""},
        ResultCase{EVT_DESKTOP_SHARE_STARTED, true, 0, "CLOSEDSIN 0 1|CLOSEDSWAIT 0 1", "", ""},
        ResultCase{EVT_VOICE_STATE, true, 1, "VOICESTATUS 0 0", "", ""},
        ResultCase{EVT_SEND_VIDEOMAIL, false, 3, "VIDEOMAILSENT 0 0", "", ""},
        ResultCase{EVT_IMNET_REFRESH, true, 2, "CONNECTSVCSREFRESH 2 129", "", ""},
        ResultCase{EVT_IMNET_SIGNED_OUT, true, 3,
                   "CONNECTSVCSSIGNOUT 3 130|IMSEARCHDELETE 3 0|SHOWIMTABS 0 0", "", ""},
        ResultCase{EVT_VOICE_COMMAND, false, 1514, "", "", ""},
        // Types outside the table.
        ResultCase{0, true, 0, "", "", ""}, ResultCase{6, true, 0, "", "", ""},
        ResultCase{131, true, 0, "", "", ""}, ResultCase{-1, true, 0, "", "", ""}));

// ok travels as a byte, so 2 reaches the window as 2: only the exact tests tell it from 1.
TEST_F(CoreMessageDispatchTest, OkOfTwoCountsAsSuccessOnlyWhereAnyNonZeroCounts) {
    MainFrame::PostResultNotice(&Main(), 2, 0, EVT_UNHIDE);
    MainFrame::PostResultNotice(&Main(), 2, 1514, EVT_VOICE_COMMAND);
    MainFrame::PostResultNotice(&Main(), 2, 0, EVT_ADD_GROUP);
    MainFrame::PostResultNotice(&Main(), 1, 1515, EVT_VOICE_COMMAND);
    loop.RunPending();
    EXPECT_EQ(sink.notes, Lines{"REFRESHCONTACTVIEW 0 0"});
    EXPECT_EQ(Main().voice_commands, std::vector<int32_t>{1515});
}

TEST_F(CoreMessageDispatchTest, SignInResults) {
    struct Case {
        bool ok;
        int32_t code;
        bool signed_in;
        int upgrades;
    };
    const Case cases[] = {
        {false, 600, false, 1}, {true, 700, false, 0},    {false, 500, false, 0},
        {false, 999, false, 0}, {false, 10000, false, 0}, {true, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetSignInState(1);
        sink.notes.clear();
        Main().upgrades = 0;
        manager->CloseAll(false);

        Report(c.ok, c.code, EVT_SIGN_IN);
        const std::string tail = std::to_string(c.code) + (c.ok ? " 1" : " 0");
        Lines expected = {"LOGINCOMPLETE " + tail, "LOGINDONE " + tail};
        if (c.signed_in) {
            expected.push_back("SHOWIMTABS 0 0");
        }
        EXPECT_EQ(sink.notes, expected);
        EXPECT_EQ(Main().SignInState(), c.signed_in ? 1 : 0);
        EXPECT_EQ(Main().upgrades, c.upgrades);
        // A successful sign-in has the call screen made, hidden, for the calls to come.
        EXPECT_EQ(manager->IsScreenOpen("CALL"), c.signed_in);
        if (c.signed_in) {
            EXPECT_FALSE(toolkit.frames.back()->IsVisible());
        }
    }
}

// Going Hidden ends the whiteboards and, through the recheck, the conferences hosted here.
TEST_F(CoreMessageDispatchTest, GoingHiddenEndsTheWhiteboards) {
    Report(true, 1, EVT_SET_PRESENCE);
    EXPECT_EQ(sink.notes, Lines{"CHANGEPRESENCE 1 1"});
    EXPECT_EQ(manager->calls, (Lines{"RebuildChatWindows", "RecheckChatParticipants"}));

    manager->calls.clear();
    test::AppCoreProbe::Profile(core).hidden = 1;
    Report(true, 4, EVT_SET_PRESENCE);
    EXPECT_EQ(manager->calls,
              (Lines{"RebuildChatWindows", "RecheckChatParticipants", "EndAllWhiteboards"}));
}

TEST_F(CoreMessageDispatchTest, VideoOpensWithThePeerAndCloses) {
    test::AppCoreProbe::VideoSession(core).peer_cid = "C7";
    Report(true, 0, EVT_VIDEO_OPEN);
    EXPECT_TRUE(manager->IsScreenOpen("VIDEO"));
    EXPECT_EQ(sink.notes, Lines{"VIDEOINIT 0 0 'C7'"});

    Report(true, 0, EVT_VIDEO_CLOSE);
    EXPECT_FALSE(manager->IsScreenOpen("VIDEO"));
    EXPECT_TRUE(test::AppCoreProbe::VideoSession(core).peer_cid.empty());

    // A busy contact's answer leaves the window open to say so.
    test::AppCoreProbe::VideoSession(core).peer_cid = "C7";
    Report(true, 0, EVT_VIDEO_OPEN);
    sink.notes.clear();
    Report(true, kVideoPeerBusyCode, EVT_VIDEO_CLOSE);
    EXPECT_TRUE(manager->IsScreenOpen("VIDEO"));
    EXPECT_EQ(sink.notes, Lines{"VIDEOUPDATE 0 903"});
}

// Every type, handled or not, with an event of no particular class: each is freed exactly once,
// by the screen that took it or by the main window.
TEST_F(CoreMessageDispatchTest, EveryEventIsFreedOnceWhoeverEndsUpWithIt) {
    sink.keep_events = true;
    for (uint32_t type = 0; type <= 55; ++type) {
        Deliver(std::make_unique<Counted<CoreEvent>>(type));
    }
    loop.RunPending();
    EXPECT_EQ(live_events, static_cast<int>(sink.events.size()));
    // 6, 7, 10, 11, 15, 18, 19, 22, 23, 26, 27, 30, 36, 52 and 53 travel to a screen.
    EXPECT_EQ(sink.events.size(), 15u);
    sink.events.clear();
    EXPECT_EQ(live_events, 0);

    // Without screens to take them.
    manager->UnregisterSink(test::kMainWindowNotices);
    for (uint32_t type = 0; type <= 55; ++type) {
        Deliver(std::make_unique<Counted<CoreEvent>>(type));
    }
    EXPECT_EQ(live_events, 0);
}

TEST_F(CoreMessageDispatchTest, UnhandledTypesLeaveNoTrace) {
    for (uint32_t type : {4u, 5u, 34u, 35u, 39u, 54u, 1000u}) {
        Deliver(std::make_unique<Counted<CoreEvent>>(type));
    }
    EXPECT_EQ(live_events, 0);
    EXPECT_TRUE(sink.notes.empty());
    EXPECT_TRUE(manager->calls.empty());
    EXPECT_TRUE(Main().toasts.empty());
}

TEST_F(CoreMessageDispatchTest, CallEndedWithoutACallScreenIsFreedAtOnce) {
    manager->UnregisterSink({"CALLENDED"});
    Deliver(std::make_unique<Counted<CoreEvent>>(CEV_CALLENDED));
    EXPECT_EQ(live_events, 0);
}

TEST_F(CoreMessageDispatchTest, PresenceChangesEndWhiteboardsAndShowTheSignInPopup) {
    struct Case {
        uint32_t presence;
        uint8_t came_online;
        uint8_t blocked;
        bool ends_whiteboard;
        bool popup;
    };
    const Case cases[] = {
        {0, 1, 0, true, false},   // went offline, not blocked
        {1, 1, 0, false, true},   // came online
        {2, 1, 0, false, false},  // busy: no popup
        {1, 0, 0, false, false},  // a change, not a sign-in
        {1, 1, 1, true, true},    // blocked
        {4, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presence);
        OpenWhiteboard("K1", "C1");
        manager->calls.clear();
        sink.notes.clear();
        Main().toasts.clear();
        auto event = std::make_unique<Counted<PresenceEvent>>("C1", "G1", "Friends", c.presence);
        event->came_online = c.came_online;
        event->blocked = c.blocked;
        Deliver(std::move(event));
        Lines calls;
        if (c.ends_whiteboard) {
            calls.push_back("WhiteboardRejected K1");
        }
        calls.push_back("RefreshChatsOfPeer C1");
        calls.push_back("RecheckChatParticipants");
        EXPECT_EQ(manager->calls, calls);
        EXPECT_EQ(WhiteboardState("K1"), c.ends_whiteboard ? 4 : 2);
        EXPECT_EQ(Main().toasts, c.popup ? Lines{"0 C1"} : Lines{});
        EXPECT_EQ(sink.notes, Lines{"REFRESHCONTACTVIEW 0 0"});
        EXPECT_EQ(live_events, 0);
    }
}

TEST_F(CoreMessageDispatchTest, ContactEventsTouchTheContactsChatsAndWhiteboard) {
    OpenWhiteboard("K1", "C1");
    auto blocked = std::make_unique<Counted<ContactBlockedEvent>>();
    blocked->cid = "C1";
    Deliver(std::move(blocked));
    EXPECT_EQ(manager->calls,
              (Lines{"RefreshChatsOfPeer C1", "RecheckChatParticipants", "WhiteboardRejected K1"}));
    EXPECT_EQ(WhiteboardState("K1"), 4);

    manager->calls.clear();
    OpenWhiteboard("K1", "C1");
    Deliver(std::make_unique<Counted<ContactUnreachableEvent>>("C1", "G1", ""));
    EXPECT_EQ(manager->calls,
              (Lines{"RefreshChatsOfPeer C1", "RecheckChatParticipants", "WhiteboardRejected K1"}));
    EXPECT_EQ(WhiteboardState("K1"), 4);

    manager->calls.clear();
    Deliver(std::make_unique<Counted<ContactUpdatedEvent>>("C1"));
    EXPECT_EQ(manager->calls, (Lines{"RefreshChatsOfPeer C1", "UpdateWhiteboardTitle K1"}));

    manager->calls.clear();
    Deliver(std::make_unique<Counted<ContactDeletedEvent>>("C1"));
    EXPECT_EQ(manager->calls, (Lines{"RecheckChatParticipants", "CloseWhiteboard K1"}));
    EXPECT_EQ(WhiteboardState("K1"), -1);  // the session went with its rejection

    // A contact without a whiteboard gives the empty key, which finds nothing.
    manager->calls.clear();
    Deliver(std::make_unique<Counted<ContactUpdatedEvent>>("C2"));
    EXPECT_EQ(manager->calls, (Lines{"RefreshChatsOfPeer C2", "UpdateWhiteboardTitle "}));
    EXPECT_EQ(sink.notes, Lines(5, "REFRESHCONTACTVIEW 0 0"));
}

TEST_F(CoreMessageDispatchTest, CallAndVoicemailEventsOpenTheirScreens) {
    Deliver(std::make_unique<Counted<CoreEvent>>(CEV_NEWCALL));
    EXPECT_TRUE(manager->IsScreenOpen("CALL"));
    EXPECT_TRUE(toolkit.frames.back()->IsVisible());
    manager->CloseScreen("CALL");

    Deliver(std::make_unique<Counted<VoiceCallEvent>>("5551234"));
    EXPECT_TRUE(manager->IsScreenOpen("CALL"));

    Deliver(std::make_unique<Counted<LeaveVoicemailEvent>>("C9"));
    EXPECT_TRUE(manager->IsScreenOpen("VM"));

    Deliver(std::make_unique<Counted<VoicemailNoticeEvent>>("V1", "bob"));
    EXPECT_EQ(Main().toasts, Lines{"1 bob"});

    Deliver(std::make_unique<Counted<CoreEvent>>(CEV_ADDRESS_BOOK_CHANGED));
    EXPECT_EQ(sink.notes, (Lines{"NEWCALL 0 0 event", "CALLPSTN 0 0 '5551234'", "LEAVEVM 0 0 'C9'",
                                 "NEWVM 0 0 event", "MWISTATUS 0 0", "ABCIDCHANGE 0 0 event",
                                 "PHONEBOOKUPDATE 0 0"}));
}

// A window of the test's that keeps the titles it is given.
class TitledWindow : private platform::MessageTarget {
public:
    explicit TitledWindow(platform::Loop& loop) : window_(loop, *this) {}
    platform::WindowHandle Handle() const { return window_.Handle(); }
    std::vector<std::string> titles;

private:
    void OnMessage(platform::Message& message) override {
        if (message.id != kSetTextMessage) {
            return;
        }
        if (HeapText title = message.payload.Take<std::string>()) {
            titles.push_back(*title);
        }
    }
    platform::MessageWindow window_;
};

TEST_F(CoreMessageDispatchTest, TheDesktopViewerIsTitledWithThePeer) {
    TitledWindow viewer(loop);
    Deliver(std::make_unique<Counted<DesktopShareEvent>>("alice", viewer.Handle()));
    EXPECT_EQ(viewer.titles, Lines{"alice's - Desktop"});
}

std::unique_ptr<CoreEvent> GroupEvent(int32_t kind) {
    auto event = std::make_unique<Counted<MultiIMEvent>>();
    event->key = "G";
    event->pkey = "P";
    event->login_id = "ann";
    event->status = 3;
    event->id = "bob";
    event->data = "hello";
    event->sound_id = 7;
    event->kind = kind;
    event->participants["A1"] = {2, "Ann"};
    event->from = {"C9", "A9"};
    return event;
}

std::unique_ptr<CoreEvent> NetworkEvent(uint32_t type, std::string conference = {}) {
    auto event = std::make_unique<Counted<ImNetworkEvent>>(type, 2);
    event->chat_key = "K";
    event->name = "sam";
    event->text = "{rtf}";
    event->plain_text = "hi";
    event->conference_key = std::move(conference);
    event->value = 1;
    event->flag = true;
    return event;
}

TEST_F(CoreMessageDispatchTest, ChatEventsReachTheirChatWindowsOneMessageLater) {
    struct Case {
        std::function<std::unique_ptr<CoreEvent>()> make;
        std::string call;
    };
    const Case cases[] = {
        {[] { return std::make_unique<Counted<IncomingIMEvent>>("hi", "bob", 3); },
         "ShowIncomingChat bob hi 3"},
        {[] { return GroupEvent(MULTIIM_INVITE); }, "OpenGroupChatInvitation G P ann 1"},
        {[] { return GroupEvent(MULTIIM_ACCEPT); }, "GroupChatReply G 1 bob C9"},
        {[] { return GroupEvent(MULTIIM_DECLINE); }, "GroupChatReply G 2 bob C9"},
        {[] { return GroupEvent(3); }, ""},
        {[] { return GroupEvent(MULTIIM_STATUS); }, "GroupChatStatus G bob 3 C9"},
        {[] { return GroupEvent(MULTIIM_DATA); }, "GroupChatMessage G bob hello 7 C9"},
        {[] { return GroupEvent(MULTIIM_END); }, "GroupChatEnded G C9"},
        {[] { return GroupEvent(7); }, ""},
        {[] { return NetworkEvent(CEV_IMNET_INCOMING_IM); },
         "ShowIncomingServiceChat K sam 2 {rtf} hi"},
        {[] { return NetworkEvent(CEV_IMNET_INCOMING_IM, "CF"); },
         "ServiceConferenceMessage CF sam 2 {rtf} hi"},
        {[] { return NetworkEvent(CEV_IMNET_CONF_INVITE, "CF"); },
         "OpenServiceConference CF sam 2 1"},
        {[] { return NetworkEvent(CEV_IMNET_CHAT_REFRESH); }, "RebuildServiceChat 2 K"},
        {[] { return NetworkEvent(CEV_IMNET_CONF_REFRESH); }, "RebuildServiceChat 2 K"},
        {[] { return NetworkEvent(CEV_IMNET_TYPING); }, "ShowServiceTyping 2 K"},
        {[] { return NetworkEvent(CEV_IMNET_CONF_TEXT); }, "ServiceConferenceJoinLeave K 2 sam 1"},
        {[] { return NetworkEvent(CEV_IMNET_NUDGE); }, "NudgeServiceChat 2 K"},
        {[] { return std::make_unique<Counted<WBSessionEvent>>(CEV_WB_REQUEST, "C1", "K1", 3); },
         "OpenWhiteboardRequest K1 C1"},
        {[] { return std::make_unique<Counted<WBSessionEvent>>(CEV_WB_REJECT, "C1", "K1", 4); },
         "WhiteboardRejected K1"},
        {[] { return std::make_unique<Counted<WBSessionEvent>>(CEV_WB_ACCEPT, "C1", "K1", 2); },
         "RefreshWhiteboard K1"},
        {[] { return std::make_unique<Counted<WBSessionEvent>>(CEV_WB_DATA, "K1", "AAA=", 4); },
         "WhiteboardData K1 AAA= 4"},
        {[] { return std::make_unique<Counted<WBSessionEvent>>(CEV_WB_REINVITE, "C1", "K1", 3); },
         "WhiteboardReinvited K1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        manager->calls.clear();
        Deliver(c.make());
        EXPECT_EQ(manager->calls, Split(c.call));
        EXPECT_EQ(live_events, 0);
    }
    manager->calls.clear();
    manager->PostImCommand(3, 0, platform::Payload(DuplicateString("C5")));
    loop.RunPending();
    EXPECT_EQ(manager->calls, Lines{"OpenChat C5"});
}

TEST_F(CoreMessageDispatchTest, OtherNetworksPopups) {
    auto notice = NetworkEvent(CEV_IMNET_CONTACT_NOTICE);
    Deliver(std::move(notice));
    auto kicked = NetworkEvent(CEV_IMNET_SIGNED_OUT);  // reason 1: signed in elsewhere
    Deliver(std::move(kicked));
    auto quiet = NetworkEvent(CEV_IMNET_SIGNED_OUT);
    static_cast<ImNetworkEvent&>(*quiet).value = 0;
    Deliver(std::move(quiet));
    EXPECT_EQ(Main().toasts, (Lines{"3 2sam", "4 21", "4 20"}));
    EXPECT_EQ(manager->calls, Lines{"CloseServiceChatsOfNetwork 2"});
}

}  // namespace
}  // namespace torvex
