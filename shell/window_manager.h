#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop.h"
#include "platform/message.h"
#include "platform/skin.h"
#include "platform/ui_toolkit.h"
#include "presence/peer_events.h"
#include "shell/base_frame.h"
#include "shell/base_view.h"
#include "shell/duplicate_string.h"
#include "shell/main_frame.h"
#include "shell/screen.h"
#include "shell/screen_registry.h"
#include "shell/screen_windows.h"
#include "shell/view_event_sink.h"

namespace torvex {

class CoreForShell;

// What UM_SWITCH_MAIN_PANE hands the main window: the two tabs as the text "previous new", and
// the screen for the new tab.
struct MainPaneSwitch {
    HeapText tabs;
    std::unique_ptr<Screen> screen;
};

// Knows every window of the user interface by name: the main window, the frames of the screens
// that have a window of their own (by screen key), and which screen receives which notification
// name. Code anywhere in the user interface opens screens and tells them things through it,
// without holding pointers to them. User-interface thread only; the locks keep each table whole
// when a handler that runs inside one operation (a window destroyed, a screen attached) calls
// back into another. Lock order: the screens lock before the sinks lock, never the reverse.
class WindowManager : public ScreenWindows {
public:
    // All must outlive the manager.
    WindowManager(platform::Loop& loop, platform::UiToolkit& toolkit, CoreForShell& core,
                  platform::Skin& skin);
    ~WindowManager() override;

    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Screen controllers of every folder register their factories here at start-up.
    ScreenRegistry& Screens() { return registry_; }

    // Creates the main window with its panes once; later calls show or hide it. True while the
    // main window exists.
    bool CreateMainFrame(bool show);
    // Null before CreateMainFrame and after CloseAll(true).
    MainFrame* GetMainFrame() const { return main_frame_; }

    // Opens the screen's frame, or shows, raises or hides the open one. A key without a frame of
    // its own, or a frame whose window cannot be made, shows nothing.
    void ShowScreen(const std::string& key, bool show) override;
    // Closes the open frame of the key: the frame, its view and its screen go.
    void CloseScreen(const std::string& key) override;
    bool IsScreenOpen(const std::string& key);
    // Closes every window the manager knows except the main window; forget_main_window also makes
    // the manager forget the main window, which it keeps but no longer posts to.
    void CloseAll(bool forget_main_window);

    // A new controller for the key; null for a key without one.
    std::unique_ptr<Screen> CreateScreen(std::string_view key) const {
        return registry_.CreateScreen(key);
    }
    // A frame for a key that has a frame of its own, not loaded yet, with title set to its title
    // text; null, and title unchanged, for any other key.
    std::unique_ptr<BaseFrame> CreateFrame(std::string_view key, std::string& title);
    static int32_t GetScreenTitleId(std::string_view title) {
        return torvex::GetScreenTitleId(title);
    }

    // Opens the call screen and tells it to call ("MAKECALL"), or to start a conference.
    void ShowCallScreen(uint32_t a, uint32_t b, bool conference);
    void ShowLeaveVoicemail(const std::string& contact_cid);
    void ShowEmail(const std::string& address);
    // Has the main window's large pane show a new screen for new_tab: the contact list for 0,
    // another network's for 1 to 4. True when posted.
    bool SwitchMainPane(uint32_t previous_tab, uint32_t new_tab);

    // Each name not registered yet goes to sink; a name already registered keeps its sink.
    void RegisterSink(const std::vector<std::string>& names, ViewEventSink* sink) override;
    // Removes the names, whichever sink holds them.
    void UnregisterSink(const std::vector<std::string>& names) override;
    // True when the name is registered; its screen then gets the notification after the current
    // message, with the payload. When false nobody gets it, and the payload is destroyed here.
    bool Notify(const std::string& name, uint32_t a, uint32_t b, platform::Payload payload = {});

    // Posts to the main window, so that the work runs after the current message. Each is false,
    // and its payload destroyed, when there is no main window.
    bool PostSignInState(int32_t state);
    bool PostImCommand(std::uintptr_t command, std::intptr_t value, platform::Payload data = {});
    bool ShowToast(std::uintptr_t kind, HeapText text);
    bool PostStartIdleTimer();
    bool PostVoiceMenu();
    bool ShowTabsPane();
    bool HideTabsPane();

    // Video: the "VIDEO" screen is shown; only when it was not open before it is told
    // "VIDEOINIT" with whether the user started the session here, and the peer.
    void ShowVideoScreen(const std::string& peer, bool started_here);
    void CloseVideoWindow();
    void NotifyVideoUpdate(uint32_t value) { Notify("VIDEOUPDATE", 0, value); }

    // TODO(scaffold): the chat, whiteboard and quick-launch windows come with their own issue.
    // Until then there are none, so each operation finds no window and does nothing more than
    // what it does without windows. Virtual, so that what the main window asks of them can be
    // watched.
    virtual void OpenChat(const std::string& /*cid*/) {}
    virtual void ShowIncomingChat(const std::string& /*login*/, const std::string& /*text*/,
                                  int32_t /*kind*/) {}
    virtual void RecheckChatParticipants() { NotifyVideoUpdate(0); }
    virtual void RebuildChatWindows() { NotifyVideoUpdate(0); }
    virtual void RefreshChatsOfPeer(const std::string& /*cid*/) { NotifyVideoUpdate(0); }
    virtual void OpenGroupChatInvitation(
        const std::string& /*key*/, const std::string& /*second_key*/,
        const std::string& /*inviter*/,
        const std::map<std::string, ShortStringPair>& /*participants*/) {}
    virtual void GroupChatReply(const std::string& /*key*/, int32_t /*reply*/,
                                const std::string& /*participant*/) {}
    virtual void GroupChatStatus(const std::string& /*key*/, const std::string& /*participant*/,
                                 uint16_t /*status*/) {}
    virtual void GroupChatMessage(const std::string& /*key*/, const std::string& /*sender*/,
                                  const std::string& /*text*/, int32_t /*sound_id*/) {}
    virtual void GroupChatEnded(const std::string& /*key*/) {}
    virtual void ShowIncomingServiceChat(const std::string& /*key*/, const std::string& /*sender*/,
                                         int32_t /*network*/, const std::string& /*text*/) {}
    virtual void OpenServiceConference(const std::string& /*key*/,
                                       const std::string& /*conference*/, int32_t /*network*/,
                                       int32_t /*invited*/) {}
    virtual void ServiceConferenceMessage(const std::string& /*key*/, const std::string& /*sender*/,
                                          int32_t /*network*/, const std::string& /*text*/,
                                          const std::string& /*plain_text*/) {}
    virtual void ServiceConferenceJoinLeave(const std::string& /*key*/, int32_t /*network*/,
                                            const std::string& /*name*/, int32_t /*change*/) {}
    virtual void ShowServiceTyping(int32_t /*network*/, const std::string& /*key*/) {}
    virtual void RebuildServiceChat(int32_t /*network*/, const std::string& /*key*/) {}
    virtual void NudgeServiceChat(int32_t /*network*/, const std::string& /*key*/) {}
    virtual void CloseServiceChatsOfNetwork(int32_t /*network*/) {}
    virtual void OpenWhiteboardRequest(const std::string& /*key*/, const std::string& /*peer*/,
                                       uint32_t /*state*/) {}
    virtual void RefreshWhiteboard(const std::string& /*key*/) {}
    virtual void WhiteboardRejected(const std::string& /*key*/) {}
    virtual void WhiteboardData(const std::string& /*key*/, const std::string& /*data*/,
                                uint32_t /*length*/) {}
    virtual void UpdateWhiteboardTitle(const std::string& /*key*/) {}
    virtual void ReinviteWhiteboards(const std::string& /*key*/, const std::string& /*peer*/,
                                     uint32_t /*state*/) {}
    virtual void EndAllWhiteboards() {}
    virtual void CloseWhiteboard(const std::string& /*key*/) {}
    virtual void ShowQuickLaunch() {}
    virtual void CloseQuickLaunch(bool /*deferred*/) {}

protected:
    // The main window object, not loaded yet.
    virtual std::unique_ptr<MainFrame> NewMainFrame();
    const ViewContext& Context() const { return context_; }
    CoreForShell& Core() const { return core_; }
    platform::Skin& Skin() const { return skin_; }

private:
    bool PostToMainFrame(uint32_t id, std::uintptr_t wparam, std::intptr_t lparam,
                         platform::Payload payload = {});
    void DestroyScreenFrames();

    ViewContext context_;
    CoreForShell& core_;
    platform::Skin& skin_;
    ScreenRegistry registry_;

    // The sink table goes last, so that views destroyed with the other tables can still
    // unregister their names.
    // Recursive, as the tables are reached again from callbacks made while they are held.
    std::map<std::string, ViewEventSink*> sinks_;
    std::recursive_mutex sinks_lock_;

    std::map<std::string, std::unique_ptr<BaseFrame>> screens_;
    std::recursive_mutex screens_lock_;

    // The main window lives until the manager goes; forgetting it only stops the posts.
    std::unique_ptr<MainFrame> main_frame_owner_;
    MainFrame* main_frame_ = nullptr;
};

}  // namespace torvex
