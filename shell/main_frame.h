#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/core_event.h"
#include "commands/report_callbacks.h"
#include "platform/frame.h"
#include "platform/loop.h"
#include "platform/message.h"
#include "platform/power_notifier.h"
#include "platform/skin.h"
#include "platform/tray_icon.h"
#include "platform/window_handle.h"
#include "shell/base_view.h"
#include "shell/c_bi_splitter_wnd.h"
#include "shell/contact_picker.h"
#include "shell/duplicate_string.h"
#include "shell/notification_popup.h"
#include "shell/toast_page.h"

namespace torvex {

class CoreForShell;
class WindowManager;

// The program's main window: the top band ("MAINTOP") above the network tabs ("IMTABS", hidden
// until a network signs in) and the contact list ("MAINVIEW"), with the main menu. It turns the
// core's reports into notifications for the screens, follows the sign-in state with its menu,
// and carries out sign-out, the end of a session, suspend and exit in order. Closing it only
// hides it; the program ends when it is destroyed.
//
// Made by the window manager, which keeps the object until the manager goes; the window itself
// goes earlier, with DestroyMainWindow. From construction until the window goes, the core's
// reports reach this window. User-interface thread only, except PostResultNotice and
// PostCoreEvent.
class MainFrame : private platform::Frame::Listener,
                  private platform::PowerNotifier::Listener,
                  private platform::MessageTarget {
public:
    // Installs the report paths into the core. Everything given must outlive the object.
    MainFrame(const ViewContext& context, WindowManager& windows, CoreForShell& core,
              platform::Skin& skin);
    ~MainFrame() override;

    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    void SetName(const std::string& name) { name_ = name; }
    const std::string& Name() const { return name_; }

    // Makes the window, hidden, with its menu and its three pane views; false when the window or
    // a pane cannot be made, or it was made before.
    bool LoadFrame();

    // The view of pane 0 (top band), 1 (network tabs) or 2 (contact list); null for other
    // indices and while there is no window.
    BaseView* GetPaneView(int index) const;

    // 380 x 720 (less on a smaller desktop), 10 pixels from the desktop's right edge, centred
    // vertically; at a place above 0 as many window widths further left, so that copies of the
    // program open side by side, from the right edge again when the desktop has no room.
    void PlaceWindow(int place = 0);
    // Shows or hides the window; nothing once it is destroyed.
    void ActivateFrame(bool show);
    // The contact-list pane drops the other networks' screens and shows its first one again.
    void ResetMainPane();
    // Loads skin 0 to 5 (any other number counts as 0) and keeps the choice for the next start.
    void ApplySkin(int index);
    // The window goes after the current message, and with it the program's message loop.
    void DestroyMainWindow();

    // The main menu's sign-out and exit; also for spoken commands.
    void SignOut();
    void Exit();
    // The title bar's close button and File > Close: the window hides, and the tray icon shows
    // it again. Where no notification area holds the icon, it ends the program as Exit does.
    void Close();
    // A spoken command (ids 1514 to 1535); every other id is ignored.
    virtual void OnVoiceCommand(int32_t command);
    // The dialog the contact commands choose their contacts in; without one they end as if the
    // user cancelled. It must outlive its use here.
    void SetContactPicker(ContactPicker* picker) { picker_ = picker; }
    // Where the popups' pages come from; the application object's templates until set.
    void SetToastTemplates(ToastTemplates templates) { toast_templates_ = std::move(templates); }

    // 0 signed out, 1 signing in or out, 2 signed in.
    int32_t SignInState() const { return sign_in_state_; }
    bool ExitPending() const { return exit_pending_; }

    // The core's report paths; any thread. Each posts UM_CORE to the window given as context and
    // returns at once.
    static void PostResultNotice(void* context, uint8_t ok, int32_t code, int32_t request_type);
    static void PostCoreEvent(void* context, std::unique_ptr<CoreEvent> event);

    // Null before LoadFrame and after the window was destroyed.
    platform::Frame* Window() const { return frame_.get(); }
    // Receives the window manager's posts and the core's reports.
    platform::WindowHandle Handle() const { return handle_; }

protected:
    // Virtual, so that what reaches them can be watched.
    // The popup of the kind (ToastKind) for its text, in the corner by the desktop's panel.
    virtual void OnShowToast(uintptr_t kind, HeapText text);
    // The offer of a required upgrade (main_frame_upgrade.cpp).
    virtual void OnUpgrade();

private:
    bool CreateClient();
    void RemoveReportPaths();
    void TearDownWindow();
    bool PostToSelf(uint32_t id, uintptr_t wparam, intptr_t lparam, platform::Payload payload = {});
    void Notify(const std::string& name, uint32_t a = 0, uint32_t b = 0);
    // Delivers the notification with the event; when no screen takes it, it is freed here.
    void Notify(const std::string& name, std::unique_ptr<CoreEvent> event);

    void OnCloseRequest() override;
    void OnMenuCommand(uint32_t command) override;
    void OnWindowLost() override;
    void OnSuspend() override;

    void OnMessage(platform::Message& message) override;
    void OnDestroy();
    void OnTimer(uint32_t id);
    // Action 0 adds the icon in the notification area, 2 removes it; false when that failed.
    bool TrayIcon(int action);
    void OnTray(uintptr_t icon_id, intptr_t pointer);
    void ShowTrayMenu();
    void OnPowerBroadcast(uintptr_t event);
    void OnSwitchMainPane(platform::Payload& payload);
    void OnSignedOut(intptr_t keep_running);
    void OnVideo(uintptr_t what, intptr_t value);
    void OnSignInState(int32_t state);
    // Checks once a minute for idleness while the user is not hidden and asked for it.
    void RestartIdleTimer();
    // The menu bar anew for the sign-in state, with the current presence and skin marked.
    void ShowMenuBar();
    // The own presence the menus mark (4 while hidden); 0 unless signed in.
    int32_t MarkedPresence() const;
    void OnIdleTimer();
    // The sign-out sequence's first four steps, which exit shares.
    void CloseSession();

    // The main menu's commands (main_frame_commands.cpp); false for a command that is not one.
    bool RunMenuCommand(uint32_t command);
    // Whether the menu command would open a screen this program does not build, or a page the
    // configuration does not name: its entry is grayed.
    bool OpensNothing(uint32_t command) const;
    // A refusal: a message box over the main window with the program's name as caption.
    void Refuse(int32_t message_id, bool exclamation = false);
    // The contacts the user chose for the purpose; nullopt when cancelled or no picker exists.
    std::optional<std::vector<std::string>> PickContacts(PickerPurpose purpose);
    std::optional<std::string> PickContact(PickerPurpose purpose);
    void OpenServicePage(const char* path);
    void SendFile();
    void StartVoiceTraining();
    void LeaveVoicemail();
    // Asks a contact picked for the purpose to view the contact's desktop (type 1) or to view
    // the user's own (type 2), after the refusals every desktop share has.
    void ViewDesktop();
    void OfferDesktop();
    bool RefusesDesktopShare();
    void AskForDesktopShare(const std::string& cid, int32_t type, int32_t choice);

    // The core's reports, one message later (core_message_dispatch.cpp).
    void OnCoreMessage(platform::Message& message);
    void OnResultNotice(uint8_t ok, int32_t code, int32_t request_type);
    void OnCoreEvent(std::unique_ptr<CoreEvent> event);
    void OnShowCall(uintptr_t show, platform::Payload& payload);
    void OnLeaveVoicemail(platform::Payload& payload);
    void OnImEvent(uintptr_t command, platform::Payload& payload);
    void RouteChatEvent(std::unique_ptr<CoreEvent> event);
    // The whiteboard session with the contact ends: its window turns read-only.
    void EndWhiteboardWith(const std::string& cid);

    ViewContext context_;
    WindowManager& windows_;
    CoreForShell& core_;
    platform::Skin& skin_;
    std::string name_;
    bool exit_pending_ = false;
    // The user stopped the share: Stop Sharing grays before the core has ended it, until a share
    // starts again.
    bool share_stopped_ = false;
    int32_t sign_in_state_ = 0;
    ResultCallback result_callback_;
    EventSink event_sink_;
    ContactPicker* picker_ = nullptr;
    ToastTemplates toast_templates_;
    PopupStack popups_;

    std::optional<platform::MessageWindow> window_;
    const platform::WindowHandle handle_;  // kept after the window goes, for late reports
    std::unique_ptr<platform::PowerNotifier> power_;
    std::unique_ptr<platform::TrayIcon> tray_;
    std::unique_ptr<platform::Frame> frame_;
    // Goes before the frame that shows it; owns the inner splitter and the pane views.
    std::unique_ptr<CBiSplitterWnd> outer_splitter_;
    CBiSplitterWnd* inner_splitter_ = nullptr;
};

}  // namespace torvex
