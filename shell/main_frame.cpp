#include "shell/main_frame.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "calls/video_session.h"
#include "core/core_for_shell.h"
#include "foundation/message_strings.h"
#include "foundation/resource_helpers.h"
#include "platform/log.h"
#include "shell/base_frame.h"
#include "shell/main_menu.h"
#include "shell/program_templates.h"
#include "shell/ui_messages.h"
#include "shell/window_manager.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 380;
constexpr int kHeight = 720;
constexpr int kEdgeGap = 10;
constexpr int kMinimumHeight = 225;

// Control ids of the outer splitter and of the panes.
constexpr int kFirstPaneId = 0xE900;
constexpr uint32_t kStackedStyle = 0x26;
constexpr uint32_t kSideBySideStyle = 0x25;
constexpr int kTopBandHeight = 160;
constexpr int kTabsWidth = 44;

constexpr uint32_t kIdleTimer = 400;
constexpr std::chrono::milliseconds kIdleCheckInterval{60000};
// Ends an exit whose sign-out is never reported: the service or the network may not answer.
constexpr uint32_t kSignOutWaitTimer = 401;
constexpr auto kSignOutWait = 15s;

constexpr intptr_t kCallRequest = 100;
constexpr intptr_t kConferenceRequest = 101;

constexpr int kSkinCount = static_cast<int>(platform::kSkinNames.size());
constexpr int32_t kHiddenPresence = 4;

constexpr uint32_t kTrayIconId = 128;
constexpr int32_t kTrayTipString = 10031;
constexpr size_t kTrayTipLimit = 127;
constexpr int kTrayAdd = 0;
constexpr int kTrayRemove = 2;

constexpr int32_t kToastAnimation = 2;  // fade
constexpr std::chrono::milliseconds kToastTime{4500};

}  // namespace

MainFrame::MainFrame(const ViewContext& context, WindowManager& windows, CoreForShell& core,
                     platform::Skin& skin)
    : context_(context),
      windows_(windows),
      core_(core),
      skin_(skin),
      toast_templates_(&GetProgramTemplate),
      popups_(context.loop, context.toolkit),
      window_(std::in_place, context.loop, static_cast<platform::MessageTarget&>(*this)),
      handle_(window_->Handle()) {
    result_callback_ = {this, &MainFrame::PostResultNotice};
    core_.SetResultCallback(result_callback_.context, result_callback_.function);
    event_sink_ = {this, &MainFrame::PostCoreEvent};
    core_.SetEventSink(event_sink_.context, event_sink_.function);
}

MainFrame::~MainFrame() {
    RemoveReportPaths();
    TearDownWindow();
}

// The core's threads may be reporting right now; the core waits for them, so nothing reaches
// this object once the paths are gone.
void MainFrame::RemoveReportPaths() {
    if (result_callback_.IsInstalled()) {
        core_.SetResultCallback(nullptr, nullptr);
    }
    if (event_sink_.IsInstalled()) {
        core_.SetEventSink(nullptr, nullptr);
    }
    result_callback_ = {};
    event_sink_ = {};
}

void MainFrame::TearDownWindow() {
    if (power_ != nullptr) {
        power_->SetListener(nullptr);
    }
    power_.reset();
    tray_.reset();
    if (frame_ != nullptr) {
        frame_->SetListener(nullptr);
    }
    inner_splitter_ = nullptr;
    outer_splitter_.reset();
    frame_.reset();
}

bool MainFrame::LoadFrame() {
    if (frame_ != nullptr || !window_) {
        return false;
    }
    frame_ = context_.toolkit.CreateFrame();
    if (frame_ == nullptr) {
        return false;
    }
    if (!CreateClient()) {
        TearDownWindow();
        return false;
    }
    frame_->SetListener(this);
    ShowMenuBar();
    frame_->SetMinimumSize(0, kMinimumHeight);
    frame_->SetContent(*outer_splitter_);
    power_ = context_.toolkit.CreatePowerNotifier();
    if (power_ != nullptr) {
        power_->SetListener(this);
    }
    TrayIcon(kTrayAdd);
    return true;
}

// The top band over the tabs column and the contact list, as two splitters without bars.
bool MainFrame::CreateClient() {
    platform::UiToolkit& toolkit = context_.toolkit;
    outer_splitter_ =
        std::make_unique<CBiSplitterWnd>([&toolkit] { return toolkit.CreateSplitterView(); });
    if (!outer_splitter_->Create(nullptr, kStackedStyle, kFirstPaneId)) {
        return false;
    }
    auto make_view = [this](CBiSplitterWnd& splitter, int id) {
        BaseView* view = splitter.CreatePaneWindow(std::make_unique<BaseView>(context_), id);
        if (view != nullptr) {
            view->SetCentring(false);
        }
        return view;
    };
    BaseView* top = make_view(*outer_splitter_, 0);
    if (top == nullptr) {
        return false;
    }
    outer_splitter_->SetPane(0, 0, "", top);
    inner_splitter_ = outer_splitter_->CreateSplitter(1, kSideBySideStyle);
    if (inner_splitter_ == nullptr) {
        return false;
    }
    outer_splitter_->SetPane(1, 0, "", inner_splitter_);
    BaseView* tabs = make_view(*inner_splitter_, 0);
    BaseView* contacts = make_view(*inner_splitter_, 1);
    if (tabs == nullptr || contacts == nullptr) {
        return false;
    }
    inner_splitter_->SetPane(0, 0, "", tabs);
    inner_splitter_->SetPane(1, 0, "", contacts);
    inner_splitter_->SetFirstPaneSize(kTabsWidth);
    inner_splitter_->SetSplitterWidth(0);
    inner_splitter_->HidePane(0);
    outer_splitter_->SetFirstPaneSize(kTopBandHeight);
    outer_splitter_->SetSplitterWidth(0);
    return true;
}

BaseView* MainFrame::GetPaneView(int index) const {
    if (outer_splitter_ == nullptr || inner_splitter_ == nullptr) {
        return nullptr;
    }
    switch (index) {
        case 0:
            return dynamic_cast<BaseView*>(outer_splitter_->GetPane(0));
        case 1:
            return dynamic_cast<BaseView*>(inner_splitter_->GetPane(0));
        case 2:
            return dynamic_cast<BaseView*>(inner_splitter_->GetPane(1));
        default:
            return nullptr;
    }
}

void MainFrame::PlaceWindow(int place) {
    if (frame_ == nullptr) {
        return;
    }
    const platform::Rect desktop = frame_->Desktop();
    if (desktop.IsEmpty()) {
        frame_->SetBounds({kWidth, kEdgeGap, kWidth + kWidth, kEdgeGap + kHeight});
        return;
    }
    const int width = desktop.Width() < kWidth ? desktop.Width() - kEdgeGap : kWidth;
    const int height = desktop.Height() < kHeight ? desktop.Height() - kEdgeGap : kHeight;
    const int places = std::max(1, (desktop.Width() - kEdgeGap) / (width + kEdgeGap));
    const int left = desktop.left + desktop.Width() - width - kEdgeGap -
                     (std::max(0, place) % places) * (width + kEdgeGap);
    const int top = desktop.top + (desktop.Height() - height) / 2;
    frame_->SetBounds({left, top, left + width, top + height});
}

void MainFrame::ActivateFrame(bool show) {
    if (frame_ == nullptr) {
        return;
    }
    if (show) {
        frame_->Show();
    } else {
        frame_->Hide();
    }
}

void MainFrame::ResetMainPane() {
    if (BaseView* contacts = GetPaneView(2)) {
        contacts->ResetToFirstScreen();
    }
}

void MainFrame::ApplySkin(int index) {
    if (index < 0 || index >= kSkinCount) {
        index = 0;
    }
    if (!skin_.LoadSkin(platform::SkinName(index))) {
        LogLine("the skin " + std::string(platform::SkinName(index)) + " cannot be loaded");
    }
    // The next start loads the same skin.
    core_.GetSettings().SaveUserSettings("SKIN", std::to_string(index));
    ShowMenuBar();
}

void MainFrame::ShowMenuBar() {
    if (frame_ == nullptr || sign_in_state_ < 0 || sign_in_state_ > 2) {
        return;
    }
    // A skin number outside the skins loads the first one.
    const long skin =
        std::strtol(core_.GetSettings().Slot(SettingSlot::kSkin).c_str(), nullptr, 10);
    const MenuMarks marks{MarkedPresence(),
                          skin >= 0 && skin < kSkinCount ? static_cast<int32_t>(skin) : 0};
    std::vector<platform::MenuItem> menu = MainMenu(sign_in_state_, marks);
    GrayEntries(menu, [this](uint32_t command) {
        return OpensNothing(command) || (command == kStopSharingCommand &&
                                         (share_stopped_ || !core_.IsDesktopShareActive()));
    });
    frame_->SetMenuBar(menu);
}

int32_t MainFrame::MarkedPresence() const {
    if (sign_in_state_ != 2) {
        return 0;
    }
    return core_.IsHidden() ? kHiddenPresence : static_cast<int32_t>(core_.OwnPresence());
}

void MainFrame::DestroyMainWindow() {
    TrayIcon(kTrayRemove);
    PostToSelf(kDestroyMessage, 0, 0);
}

void MainFrame::CloseSession() {
    windows_.CloseAll(false);
    core_.DetachImAccounts();
    ResetMainPane();
    Notify("RESETIMTABS");
}

void MainFrame::SignOut() {
    CloseSession();
    windows_.HideTabsPane();
    windows_.PostSignInState(1);
    Notify("SIGNOUTHDR");
    // The contact list sends the request; its answer ends the session.
    Notify("SIGNOUT");
}

void MainFrame::Exit() {
    CloseSession();
    exit_pending_ = true;
    if (sign_in_state_ != 2) {
        DestroyMainWindow();
        return;
    }
    SignOut();
    context_.loop.SetTimer(handle_, kSignOutWaitTimer, kSignOutWait, platform::TimerMode::kOnce);
}

bool MainFrame::PostToSelf(uint32_t id, uintptr_t wparam, intptr_t lparam,
                           platform::Payload payload) {
    return platform::PostMessage(handle_, id, wparam, lparam, std::move(payload));
}

void MainFrame::Notify(const std::string& name, uint32_t a, uint32_t b) {
    windows_.Notify(name, a, b);
}

void MainFrame::Notify(const std::string& name, std::unique_ptr<CoreEvent> event) {
    windows_.Notify(name, 0, 0, platform::Payload(std::move(event)));
}

void MainFrame::OnCloseRequest() {
    Close();
}

// Without its window the program cannot go on: it ends as Exit ends it, after the current message.
void MainFrame::OnWindowLost() {
    PostToSelf(kEndProgramMessage, 0, 0);
}

// A hidden window comes back only through the tray icon.
void MainFrame::Close() {
    if (tray_ != nullptr && tray_->IsReachable()) {
        ActivateFrame(false);
    } else {
        Exit();
    }
}

bool MainFrame::TrayIcon(int action) {
    if (action == kTrayRemove) {
        if (tray_ == nullptr) {
            return false;
        }
        tray_->Remove();
        tray_.reset();
        return true;
    }
    if (action != kTrayAdd || tray_ != nullptr) {
        return false;
    }
    tray_ = context_.toolkit.CreateTrayIcon();
    std::string tip = GetString(kTrayTipString);
    if (tip.size() > kTrayTipLimit) {
        tip.resize(kTrayTipLimit);
    }
    if (tray_ == nullptr || !tray_->Add(handle_, UM_TRAY, kTrayIconId, tip)) {
        LogLine("the tray icon cannot be shown");
        tray_.reset();
        return false;
    }
    return true;
}

// A double-click opens the window; a click of either button brings the menu.
void MainFrame::OnTray(uintptr_t icon_id, intptr_t pointer) {
    if (tray_ == nullptr) {
        return;
    }
    if (pointer == platform::kTrayLeftDoubleClick) {
        if (icon_id == kTrayIconId) {
            ActivateFrame(true);
        }
    } else if (pointer == platform::kTrayLeftButtonUp || pointer == platform::kTrayRightButtonUp) {
        ShowTrayMenu();
    }
}

void MainFrame::ShowTrayMenu() {
    const uint32_t chosen = context_.toolkit.GetPopupMenu().Track(
        TrayMenu(sign_in_state_, MarkedPresence()), tray_->LastPointer(), nullptr);
    // The program may have begun to end while the menu was open.
    if (tray_ == nullptr || frame_ == nullptr) {
        return;
    }
    if (chosen == kTraySignInCommand || chosen == kTrayOpenCommand) {
        ActivateFrame(true);
    } else if (const uint32_t command = MainCommandOfTrayEntry(chosen); command != 0) {
        OnMenuCommand(command);
    }
}

void MainFrame::OnShowToast(uintptr_t kind, HeapText text) {
    const std::string page = ToastPage(kind, text != nullptr ? *text : std::string(), core_,
                                       toast_templates_, GetProgramFolder());
    text.reset();
    if (!page.empty()) {
        popups_.Open(page, kToastAnimation, kToastTime);
    }
}

void MainFrame::OnMenuCommand(uint32_t command) {
    for (int skin = 0; skin < kSkinCount; ++skin) {
        if (command == kSkinCommands[skin]) {
            ApplySkin(skin);
            return;
        }
    }
    if (RunHelpCommand(command, context_)) {
        return;
    }
    switch (command) {
        case kFrameCloseCommand:
            Close();
            break;
        case kSignOutCommand:
            SignOut();
            break;
        case kExitCommand:
            Exit();
            break;
        case kRssReaderCommand:
            windows_.ShowScreen("RSS", true);
            break;
        default:
            RunMenuCommand(command);
            break;
    }
}

// The notice comes on the user-interface thread; acting on it after the current message keeps
// it away from whatever that message is doing.
void MainFrame::OnSuspend() {
    PostToSelf(kPowerBroadcastMessage, kPowerSuspend, 0);
}

void MainFrame::OnMessage(platform::Message& message) {
    switch (message.id) {
        case UM_CORE:
            OnCoreMessage(message);
            break;
        case kDestroyMessage:
            OnDestroy();
            break;
        case kEndProgramMessage:
            // Asked twice, the program does not wait for the sign-out any longer.
            if (exit_pending_) {
                DestroyMainWindow();
            } else {
                Exit();
            }
            break;
        case platform::kTimerMessage:
            OnTimer(static_cast<uint32_t>(message.wparam));
            break;
        case kPowerBroadcastMessage:
            OnPowerBroadcast(message.wparam);
            break;
        case UM_SWITCH_MAIN_PANE:
            OnSwitchMainPane(message.payload);
            break;
        case UM_SHOW_TABS_PANE:
            if (inner_splitter_ == nullptr) {
                break;
            }
            if (message.lparam != 0) {
                inner_splitter_->ShowPane(0);
            } else {
                inner_splitter_->HidePane(0);
            }
            break;
        case UM_VOICE_MENU:
            OnMenuCommand(kVoiceTrainingCommand);
            break;
        case UM_CLOSE_QUICKLAUNCH:
            windows_.CloseQuickLaunch(false);
            Notify("CLOSEDSIN");
            Notify("CLOSEDSWAIT");
            share_stopped_ = true;
            ShowMenuBar();
            break;
        case UM_SIGNED_OUT:
            OnSignedOut(message.lparam);
            break;
        case UM_CALL_COMMAND:
            if (message.lparam == kCallRequest) {
                OnMenuCommand(kCallContactCommand);
            } else if (message.lparam == kConferenceRequest) {
                OnMenuCommand(kConferenceCommand);
            }
            break;
        case UM_SHOW_FILETRANSFER:
            windows_.ShowScreen("FILETRANSFER", true);
            break;
        case UM_VIDEO:
            OnVideo(message.wparam, message.lparam);
            break;
        case UM_START_IDLE_TIMER:
            RestartIdleTimer();
            break;
        case UM_SHOW_TOAST:
            OnShowToast(message.wparam, message.payload.Take<std::string>());
            break;
        case UM_UPGRADE:
            OnUpgrade();
            break;
        case UM_TRAY:
            OnTray(message.wparam, message.lparam);
            break;
        case UM_IM_EVENT:
            OnImEvent(message.wparam, message.payload);
            break;
        case UM_SIGNIN_STATE:
            OnSignInState(static_cast<int32_t>(message.lparam));
            break;
        case UM_LEAVE_VOICEMAIL:
            OnLeaveVoicemail(message.payload);
            break;
        case UM_SHOW_CALL:
            OnShowCall(message.wparam, message.payload);
            break;
        default:
            break;
    }
}

// The window goes with everything in it; the object stays for its owner to delete. What is
// still queued for the window is dropped with its payloads.
void MainFrame::OnDestroy() {
    TrayIcon(kTrayRemove);
    if (frame_ != nullptr) {
        frame_->Hide();
        frame_->SetMenuBar({});
    }
    RemoveReportPaths();
    TearDownWindow();
    window_.reset();
    context_.loop.Quit(0);
}

void MainFrame::OnTimer(uint32_t id) {
    if (id == kSignOutWaitTimer) {
        DestroyMainWindow();
    } else if (id == kIdleTimer) {
        OnIdleTimer();
    }
}

void MainFrame::OnIdleTimer() {
    context_.loop.KillTimer(handle_, kIdleTimer);
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(
        context_.toolkit.GetIdleTime().SinceLastInput());
    const std::string minutes = core_.GetSettings().Slot(SettingSlot::kIdleMinutes);
    uint64_t threshold = 0;
    std::from_chars(minutes.data(), minutes.data() + minutes.size(), threshold);
    // No minutes set means the user never counts as idle, not idle at once.
    if (threshold != 0 && static_cast<uint64_t>(idle.count()) / 60 >= threshold) {
        Notify("IDLECHANGEPRESENCE");
    }
    RestartIdleTimer();
}

void MainFrame::OnPowerBroadcast(uintptr_t event) {
    if (event != kPowerSuspend || sign_in_state_ != 2) {
        return;
    }
    // A sleeping adapter must not end the session behind the sign-out's back.
    core_.KillNetDetectTimer();
    SignOut();
}

// The text goes first, so that it is freed whatever happens to the screen.
void MainFrame::OnSwitchMainPane(platform::Payload& payload) {
    std::unique_ptr<MainPaneSwitch> request = payload.Take<MainPaneSwitch>();
    if (request == nullptr) {
        return;
    }
    int previous_tab = 0;
    int new_tab = 0;
    if (request->tabs != nullptr) {
        std::sscanf(request->tabs->c_str(), "%d %d", &previous_tab, &new_tab);
    }
    request->tabs.reset();
    BaseView* contacts = GetPaneView(2);
    if (contacts != nullptr && request->screen != nullptr) {
        contacts->SwitchScreen(previous_tab, new_tab, std::move(request->screen));
    }
}

void MainFrame::OnSignedOut(intptr_t keep_running) {
    core_.StopCommandWorker();
    if (keep_running == 0) {
        DestroyMainWindow();
    }
}

void MainFrame::OnVideo(uintptr_t what, intptr_t value) {
    switch (what) {
        case 0:
            // The peer started the session.
            windows_.ShowVideoScreen(core_.CopyVideoSession().peer_cid, false);
            break;
        case 1:
            // A busy contact's answer stays in the window that asked, which says so.
            if (value == kVideoPeerBusyCode) {
                windows_.NotifyVideoUpdate(static_cast<uint32_t>(value));
                break;
            }
            // The peer's end reset the session before it was posted; a session prepared since
            // then is another one and stays open.
            if (core_.CopyVideoSession().state == VIDEO_IDLE) {
                windows_.CloseVideoWindow();
            }
            break;
        case 2:
            windows_.NotifyVideoUpdate(static_cast<uint32_t>(value));
            break;
        case kVideoStartRequest:
            OnMenuCommand(kVideoSessionCommand);
            break;
        default:
            break;
    }
}

void MainFrame::OnSignInState(int32_t state) {
    sign_in_state_ = state;
    ShowMenuBar();
    if (frame_ != nullptr && state >= 0 && state <= 2) {
        frame_->SetTitle(windows_.MainTitle());
    }
    if (state == 2) {
        RestartIdleTimer();
    } else {
        context_.loop.KillTimer(handle_, kIdleTimer);
    }
}

void MainFrame::RestartIdleTimer() {
    context_.loop.KillTimer(handle_, kIdleTimer);
    if (!core_.IsHidden() && core_.GetSettings().Slot(SettingSlot::kIdleOption) == "1") {
        context_.loop.SetTimer(handle_, kIdleTimer, kIdleCheckInterval,
                               platform::TimerMode::kPeriodic);
    }
}

}  // namespace torvex
