#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/headless/scripted_power_notifier.h"
#include "shell/main_frame.h"
#include "shell/view_event_sink.h"
#include "shell/window_manager.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/fake_core_environment.h"

namespace torvex::test {

// Frames on a desktop of the test's size, and the power notices the test gives.
class MainWindowToolkit : public platform::HeadlessUiToolkit {
public:
    // Ownership goes to the caller. The plain pointer kept here is for looking at the frame and
    // dangles once the owner destroys it. Pointers are appended and not removed, so an index keeps
    // naming the same frame for the whole test.
    std::unique_ptr<platform::Frame> CreateFrame() override {
        auto frame = std::make_unique<platform::HeadlessFrame>(desktop);
        frames.push_back(frame.get());
        return frame;
    }
    // Remembers the latest notifier without owning it; a second call would overwrite the pointer
    // to the first.
    std::unique_ptr<platform::PowerNotifier> CreatePowerNotifier() override {
        auto notifier = std::make_unique<platform::ScriptedPowerNotifier>();
        power = notifier.get();
        return notifier;
    }

    // Read when a frame is created, so a test that wants another size has to set it before the
    // window is made. The values are left, top, right and bottom.
    platform::Rect desktop{0, 0, 1280, 1024};
    std::vector<platform::HeadlessFrame*> frames;  // the main window's first
    // Null until a notifier has been asked for, so a test may use it only after that point.
    platform::ScriptedPowerNotifier* power = nullptr;
};

// What reaches the main window's popups, upgrade offer and spoken commands; the popups open too.
class WatchedMainFrame : public MainFrame {
public:
    using MainFrame::MainFrame;

    std::vector<std::string> toasts;  // "kind text"
    int upgrades = 0;
    bool offer_upgrade = false;  // the offer runs as in the program
    std::vector<int32_t> voice_commands;

protected:
    void OnShowToast(uintptr_t kind, HeapText text) override {
        toasts.push_back(std::to_string(kind) + " " + (text != nullptr ? *text : "<none>"));
        MainFrame::OnShowToast(kind, std::move(text));
    }
    // The count goes up whether or not the offer runs. With the flag at its default the base
    // handler is skipped, so a test can check that an upgrade was called for without the offer's
    // effects.
    void OnUpgrade() override {
        ++upgrades;
        if (offer_upgrade) {
            MainFrame::OnUpgrade();
        }
    }
    // The base handler is not called: the command is recorded but not carried out.
    void OnVoiceCommand(int32_t command) override { voice_commands.push_back(command); }
};

// Records what the main window asks of the chat, whiteboard and quick-launch windows.
class WatchedWindowManager : public WindowManager {
public:
    using WindowManager::WindowManager;

    // One line per call, in call order: the method's name, then its arguments, separated by single
    // spaces. Nothing is quoted, so an empty argument shows as two spaces in a row: a reply 1 to
    // key "k" with no participant from cid "bob" reads "GroupChatReply k 1  bob".
    std::vector<std::string> calls;

    // Like the other overrides that record, this one leaves the base method out, so no chat window
    // opens and the line in calls is the sole trace.
    void OpenChat(const std::string& cid) override { Call("OpenChat " + cid); }
    void ShowIncomingChat(const std::string& login, const std::string& text,
                          int32_t kind) override {
        Call("ShowIncomingChat " + login + " " + text + " " + std::to_string(kind));
    }
    void RecheckChatParticipants() override { Call("RecheckChatParticipants"); }
    void RebuildChatWindows() override { Call("RebuildChatWindows"); }
    void RefreshChatsOfPeer(const std::string& cid) override { Call("RefreshChatsOfPeer " + cid); }
    // Of the participants just their number is written, so a map of two ends the line with "2". A
    // test that cares about the names cannot see them here.
    void OpenGroupChatInvitation(
        const std::string& key, const std::string& second_key, const std::string& inviter,
        const std::map<std::string, ShortStringPair>& participants) override {
        Call("OpenGroupChatInvitation " + key + " " + second_key + " " + inviter + " " +
             std::to_string(participants.size()));
    }
    // Of the sender just the cid goes into the line; the same holds for the other group chat
    // calls.
    void GroupChatReply(const std::string& key, int32_t reply, const std::string& participant,
                        const GroupSender& from) override {
        Call("GroupChatReply " + key + " " + std::to_string(reply) + " " + participant + " " +
             from.cid);
    }
    void GroupChatStatus(const std::string& key, const std::string& participant, uint16_t status,
                         const GroupSender& from) override {
        Call("GroupChatStatus " + key + " " + participant + " " + std::to_string(status) + " " +
             from.cid);
    }
    void GroupChatMessage(const std::string& key, const std::string& sender,
                          const std::string& text, int32_t sound_id,
                          const GroupSender& from) override {
        Call("GroupChatMessage " + key + " " + sender + " " + text + " " +
             std::to_string(sound_id) + " " + from.cid);
    }
    void GroupChatEnded(const std::string& key, const GroupSender& from) override {
        Call("GroupChatEnded " + key + " " + from.cid);
    }
    void ShowIncomingServiceChat(const std::string& key, const std::string& sender, int32_t network,
                                 const std::string& text, const std::string& plain_text) override {
        Call("ShowIncomingServiceChat " + key + " " + sender + " " + std::to_string(network) + " " +
             text + " " + plain_text);
    }
    // The flag is written as "1" or "0". The parentheses are needed because + binds tighter than
    // the conditional operator.
    void OpenServiceConference(const std::string& key, const std::string& inviter, int32_t network,
                               bool accepted) override {
        Call("OpenServiceConference " + key + " " + inviter + " " + std::to_string(network) + " " +
             (accepted ? "1" : "0"));
    }
    void ServiceConferenceMessage(const std::string& key, const std::string& sender,
                                  int32_t network, const std::string& text,
                                  const std::string& plain_text) override {
        Call("ServiceConferenceMessage " + key + " " + sender + " " + std::to_string(network) +
             " " + text + " " + plain_text);
    }
    void ServiceConferenceJoinLeave(const std::string& key, int32_t network,
                                    const std::string& name, int32_t change) override {
        Call("ServiceConferenceJoinLeave " + key + " " + std::to_string(network) + " " + name +
             " " + std::to_string(change));
    }
    void ShowServiceTyping(int32_t network, const std::string& key) override {
        Call("ShowServiceTyping " + std::to_string(network) + " " + key);
    }
    void RebuildServiceChat(int32_t network, const std::string& key) override {
        Call("RebuildServiceChat " + std::to_string(network) + " " + key);
    }
    void NudgeServiceChat(int32_t network, const std::string& key) override {
        Call("NudgeServiceChat " + std::to_string(network) + " " + key);
    }
    void CloseServiceChatsOfNetwork(int32_t network) override {
        Call("CloseServiceChatsOfNetwork " + std::to_string(network));
    }
    void OpenWhiteboardRequest(const std::string& key, const std::string& peer_cid) override {
        Call("OpenWhiteboardRequest " + key + " " + peer_cid);
    }
    void RefreshWhiteboard(const std::string& key) override { Call("RefreshWhiteboard " + key); }
    void WhiteboardRejected(const std::string& key) override { Call("WhiteboardRejected " + key); }
    // The length is written as it was passed, not worked out from the data, so a length that
    // differs from the text's own size shows up in the line.
    void WhiteboardData(const std::string& key, const std::string& data, uint32_t length) override {
        Call("WhiteboardData " + key + " " + data + " " + std::to_string(length));
    }
    void UpdateWhiteboardTitle(const std::string& key) override {
        Call("UpdateWhiteboardTitle " + key);
    }
    void WhiteboardReinvited(const std::string& key) override {
        Call("WhiteboardReinvited " + key);
    }
    void EndAllWhiteboards() override { Call("EndAllWhiteboards"); }
    void CloseWhiteboard(const std::string& key) override { Call("CloseWhiteboard " + key); }
    void ShowQuickLaunch() override { Call("ShowQuickLaunch"); }
    // The literal is made a std::string first, since a string literal and the character pointer
    // from the conditional cannot be added.
    void CloseQuickLaunch(bool deferred) override {
        Call(std::string("CloseQuickLaunch ") + (deferred ? "1" : "0"));
    }

protected:
    // The manager's creation step ends up here, so the frame it owns is a WatchedMainFrame. The
    // cast in MainWindowTest::Main relies on this.
    std::unique_ptr<MainFrame> NewMainFrame() override {
        return std::make_unique<WatchedMainFrame>(Context(), *this, Core(), Skin());
    }

private:
    void Call(std::string call) { calls.push_back(std::move(call)); }
};

// Stands in for the screens: takes every notification of the names it was registered for, in
// the order sent, with the text or event handed over.
class NoteSink : public ViewEventSink {
public:
    // The payload is asked for a text first and for an event second; when it holds neither, the
    // note is just the name and the two numbers. "NEWVM", 1, 0 with the text "bob" becomes "NEWVM
    // 1 0 'bob'". It returns true for whatever arrives.
    bool Deliver(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload payload) override {
        std::string note = name + " " + std::to_string(a) + " " + std::to_string(b);
        if (HeapText text = payload.Take<std::string>()) {
            note += " '" + *text + "'";
        } else if (std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>()) {
            note += " event";
            // Taking the event made this sink its owner. Unless it is kept, it is destroyed when
            // this if statement ends, and the note is all that remains of it.
            if (keep_events) {
                events.push_back(std::move(event));
            }
        }
        notes.push_back(note);
        return true;
    }

    std::vector<std::string> notes;  // "NAME a b", then the text or "event" handed over
    // Set this before the notification is sent; events that arrived earlier are already gone.
    bool keep_events = false;
    // Holds events alone, not texts, so its indexes do not match those of notes.
    std::vector<std::unique_ptr<CoreEvent>> events;
};

// Every name the main window notifies.
inline const std::vector<std::string> kMainWindowNotices = {"LOGINCOMPLETE",
                                                            "LOGINDONE",
                                                            "SHOWIMTABS",
                                                            "SIGNOUTCOMPLETE",
                                                            "CHANGEPRESENCE",
                                                            "FROMHIDDEN",
                                                            "PROFILEUPDATED",
                                                            "OMUPDATED",
                                                            "VMUPDATED",
                                                            "ADDCONTACT",
                                                            "REFRESHCONTACTVIEW",
                                                            "UPDATEPROFILE",
                                                            "CHANGEPASSWORD",
                                                            "ADDSIPPROVIDER",
                                                            "UPDSIPPROVIDER",
                                                            "ADDSIPCONTACT",
                                                            "DELETEOFFLINEMSG",
                                                            "SETSMS",
                                                            "SENDSMS",
                                                            "SENDEMAIL",
                                                            "MANAGESTOCKS",
                                                            "STOCKSUI",
                                                            "ADDADDRESSENTRYUI",
                                                            "PHONEBOOKUPDATE",
                                                            "MODADDRESSENTRYUI",
                                                            "DELADDRESSENTRY",
                                                            "SENDVM",
                                                            "FETCHVM",
                                                            "MWISTATUS",
                                                            "DELETEVM",
                                                            "FORWARDVM",
                                                            "NOTIFYCALLLOG",
                                                            "ADDRSS",
                                                            "CUSTOMPICTURE",
                                                            "CUSTOMPICTUREUPDATE",
                                                            "CUSTOMPICTURENOTIFY",
                                                            "CALLPROFILEUPDATE",
                                                            "VIDEOUPDATE",
                                                            "VIDEOINIT",
                                                            "FTSTATUS",
                                                            "PSTNACCOUNTBALANCE",
                                                            "BALANCE",
                                                            "MAINVIEWPSTNBALANCE",
                                                            "FETCHRADIOSTATION",
                                                            "RESETIMTABS",
                                                            "SIGNOUTHDR",
                                                            "SHUTDOWN",
                                                            "CLOSEDSIN",
                                                            "CLOSEDSWAIT",
                                                            "VOICESTATUS",
                                                            "VIDEOMAILSENT",
                                                            "CONNECTSVCSREFRESH",
                                                            "CONNECTSVCSSIGNOUT",
                                                            "CALLCONNECTED",
                                                            "CALLENDED",
                                                            "CALLONHOLD",
                                                            "CALLHELDBYPEER",
                                                            "CALLRESUMEDBYPEER",
                                                            "IMSEARCH",
                                                            "IMSEARCHDELETE",
                                                            "WEATHER",
                                                            "CONFCALLENDED",
                                                            "ABCIDCHANGE",
                                                            "FETCHVMDATA",
                                                            "NEWVM",
                                                            "ADDRSSDONE",
                                                            "DELRSSDONE",
                                                            "INTERNETRADIOEVENT",
                                                            "CALLPSTN",
                                                            "CONNECTSVCSSIGNIN",
                                                            "NEWCALL",
                                                            "LEAVEVM",
                                                            "SIGNOUT"};

// The main window made by the window manager, as the program makes it, on a loop whose timers
// follow the test's clock; the core reports to it from threads of its own.
// The configuration of the window tests: the service's web site is site.test; an online-TV page
// only when named.
inline ConfigurationTexts SiteTexts(const std::string& iptv = "") {
    ConfigurationTexts texts;
    texts.SetKey("window test key");
    texts.SetPlain("web_site", "https://site.test");
    texts.SetPlain("iptv_address", iptv);
    return texts;
}

// The test framework makes a new fixture object for each test, so clock, records and window start
// afresh. A derived fixture that needs other configuration texts can override SetUp and call
// MakeMainWindow itself once they are set.
class MainWindowTest : public ::testing::Test {
protected:
    // Strings and configuration come before the window, so that code running during its creation
    // already finds both.
    void SetUp() override {
        LoadStrings();
        core.SetConfigurationTexts(SiteTexts());
        MakeMainWindow();
    }

    // A failed assertion returns from this function alone. SetUp has nothing left to do after it,
    // and the framework then skips the test body.
    void MakeMainWindow() {
        // Every framed screen is built, as a blank one, unless a test registers its own.
        for (const char* key : {"RSS",
                                "STOCK",
                                "VM",
                                "ADDRESSBOOK",
                                "OFFLINEMSG",
                                "CALLLOGS",
                                "IMSRCH",
                                "MEDIAPLAYER",
                                "PREFS",
                                "ABOUT",
                                "CALL",
                                "EMAIL",
                                "CUSTOMPICTURE",
                                "FILETRANSFER",
                                "INTERNETRADIO",
                                "PHONEBOOK",
                                "AUDIOVIDEOSETUP",
                                "DSIN",
                                "DSWAIT",
                                "VIDEOCONF",
                                "VIDEOMAIL",
                                "VIDEO"}) {
            // The factories are in place before the frame is created, so that a screen asked for
            // during creation can be built. Each call makes a new screen, and none of the
            // factories needs to know its key.
            manager->Screens().RegisterFactory(key,
                                               [] { return std::make_unique<RecordingScreen>(); });
        }
        ASSERT_TRUE(manager->CreateMainFrame(true));
        // The sink hears just the names in the list; a name missing there leaves no note. It is
        // registered before the loop runs, so that notices sent by tasks queued during creation
        // are recorded too.
        manager->RegisterSink(kMainWindowNotices, &sink);
        // Works off what creation has queued, so that a test starts with a settled window and its
        // own actions are not mixed with leftovers.
        loop.RunPending();
    }

    // The cast is valid because NewMainFrame above makes this type. The pointer is not checked, so
    // call this only while the main frame exists.
    WatchedMainFrame& Main() { return static_cast<WatchedMainFrame&>(*manager->GetMainFrame()); }
    // The main window's frame is the first one the toolkit created. Calling this before
    // MakeMainWindow would read the front of an empty vector, which is undefined.
    platform::HeadlessFrame& MainWindow() { return *toolkit.frames.front(); }

    // The state is posted, not applied on the spot, so the loop has to run before a test can see
    // its effect.
    void SetSignInState(int32_t state) {
        manager->PostSignInState(state);
        loop.RunPending();
    }

    // The core reports from a thread of its own; the window acts once the loop runs.
    void Report(bool ok, int32_t code, int32_t request_type) {
        // The join comes before the loop runs: by then the core's call has returned and its report
        // is in the queue. It also keeps the captured references valid, since the arguments live
        // until this function returns.
        std::thread([&] { core.ReportResult(ok, code, request_type); }).join();
        loop.RunPending();
    }
    void Deliver(std::unique_ptr<CoreEvent> event) {
        // The inner function moves the event out of the parameter, so it can give the event once;
        // a second call would return null.
        std::thread([&] { core.DeliverEvent([&] { return std::move(event); }); }).join();
        loop.RunPending();
    }

    // The clock jumps in one step before the loop runs. After Advance(10 s), the work of a timer
    // due at 3 s therefore reads the time as 10 s. A test that needs the moments in between has to
    // advance in smaller steps.
    void Advance(std::chrono::milliseconds time) {
        now += time;
        loop.RunPending();
    }

    // Starts at the clock's zero point and moves in Advance alone, so real time spent in a test
    // fires no timer. Declared before the loop, whose function reads it.
    std::chrono::steady_clock::time_point now{};
    platform::HeadlessLoop loop{[this] { return now; }};
    MainWindowToolkit toolkit;
    FakeCoreEnvironment environment;
    // The environment is declared above the core because the core is constructed from it.
    AppCore core{environment};
    platform::HeadlessSkin skin;
    NoteSink sink;
    // Declared last, so it is destroyed first, while the loop, toolkit, core, skin and sink it was
    // given still exist. Moving it up among the members would break that order.
    std::unique_ptr<WatchedWindowManager> manager =
        std::make_unique<WatchedWindowManager>(loop, toolkit, core, skin);
};

}  // namespace torvex::test
