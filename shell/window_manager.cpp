#include "shell/window_manager.h"

#include <array>
#include <mutex>
#include <new>
#include <utility>

#include "core/core_for_shell.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "im/ui/im_display_screen.h"
#include "platform/log.h"
#include "platform/thread_check.h"
#include "shell/ui_messages.h"

namespace torvex {
namespace {

constexpr int32_t kProgramNameId = 10030;

// The main window's panes and the screens they show, in the order they are made.
constexpr std::array<const char*, 3> kPaneScreens{"MAINTOP", "IMTABS", "MAINVIEW"};

constexpr uint32_t kLastNetworkTab = 4;

// What a frame shows as its title: the message string of a known title text, else the text.
std::string FrameTitle(const std::string& title) {
    const int32_t id = GetScreenTitleId(title);
    return id != 0 ? GetString(id) : title;
}

}  // namespace

WindowManager::WindowManager(platform::Loop& loop, platform::UiToolkit& toolkit, CoreForShell& core,
                             platform::Skin& skin)
    : context_{loop, toolkit, *this}, core_(core), skin_(skin) {}

// Frames and the main window go first, while the sink table is still there for their views.
WindowManager::~WindowManager() {
    quick_launch_.reset();
    CloseIptvBrowser();
    CloseVideoSession();
    CloseAllWhiteboards();
    DestroyScreenFrames();
    DestroyChatWindows();
    main_frame_ = nullptr;
    main_frame_owner_.reset();
}

std::string WindowManager::UserTitle(const std::string& title) const {
    const std::string& login = core_.OwnProfile().login_id;
    if (main_frame_ == nullptr || main_frame_->SignInState() != 2 || login.empty()) {
        return title;
    }
    return title + " - " + login;
}

std::string WindowManager::MainTitle() const {
    return UserTitle(GetString(kProgramNameId));
}

bool WindowManager::CreateMainFrame(bool show) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    if (main_frame_ != nullptr) {
        main_frame_->ActivateFrame(show);
        return true;
    }
    main_frame_owner_ = NewMainFrame();
    main_frame_ = main_frame_owner_.get();
    main_frame_->SetName("MAIN");
    main_frame_->SetContactPicker(picker_.get());
    if (!main_frame_->LoadFrame()) {
        main_frame_ = nullptr;
        main_frame_owner_.reset();
        return false;
    }
    // The skin gives every window of the program its look, this one's too. Shown before the
    // panes render their pages, so the window appears while the web process is still loading.
    main_frame_->Window()->SetTitle(MainTitle());
    main_frame_->PlaceWindow(main_window_place_);
    if (show) {
        main_frame_->ActivateFrame(true);
    }
    for (std::size_t pane = 0; pane < kPaneScreens.size(); ++pane) {
        BaseView* view = main_frame_->GetPaneView(static_cast<int>(pane));
        if (view == nullptr) {
            continue;
        }
        std::unique_ptr<Screen> screen = CreateScreen(kPaneScreens[pane]);
        if (screen == nullptr) {
            continue;
        }
        view->SetCentring(false);
        view->SetScreen(std::move(screen));
        view->SetFrameWindow(main_frame_->Handle());
    }
    for (std::size_t pane = 0; pane < kPaneScreens.size(); ++pane) {
        if (BaseView* view = main_frame_->GetPaneView(static_cast<int>(pane))) {
            view->OnInitialUpdate();
        }
    }
    PostSignInState(0);
    return true;
}

std::unique_ptr<MainFrame> WindowManager::NewMainFrame() {
    return std::make_unique<MainFrame>(context_, *this, core_, skin_);
}

void WindowManager::ShowScreen(const std::string& key, bool show) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(screens_lock_);
    if (const auto open = screens_.find(key); open != screens_.end()) {
        // Showing also raises the window and restores it when it was minimised.
        if (show) {
            open->second->Window()->Show();
        } else {
            open->second->Window()->Hide();
        }
        return;
    }
    if (!registry_.HasFactory(key)) {
        // A window without its screen would be an empty frame that cannot even be closed.
        if (unbuilt_screens_logged_.insert(key).second) {
            LogLine("no screen \"" + key + "\" is built; nothing opens");
        }
        return;
    }
    std::string title;
    std::unique_ptr<BaseFrame> frame = CreateFrame(key, title);
    if (frame == nullptr || !frame->LoadFrame()) {
        return;
    }
    BaseView* view = frame->GetActiveView();
    if (std::unique_ptr<Screen> screen = CreateScreen(key)) {
        view->SetScreen(std::move(screen));
    }
    view->OnInitialUpdate();
    frame->Window()->SetTitle(UserTitle(FrameTitle(title)));
    if (show) {
        frame->Window()->Show();
    }
    screens_.insert_or_assign(key, std::move(frame));
}

void WindowManager::CloseScreen(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(screens_lock_);
    const auto open = screens_.find(key);
    if (open == screens_.end()) {
        return;
    }
    // Out of the table before it goes, so that whatever its destruction calls finds it closed.
    std::unique_ptr<BaseFrame> frame = std::move(open->second);
    screens_.erase(open);
    frame->Window()->Hide();
}

std::string WindowManager::WebSitePage(std::string_view path) const {
    return core_.WebSitePage(path);
}

bool WindowManager::IsScreenOpen(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(screens_lock_);
    return screens_.contains(key);
}

void WindowManager::CloseAll(bool forget_main_window) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    quick_launch_.reset();
    CloseIptvBrowser();
    CloseVideoWindow();
    CloseAllWhiteboards();
    DestroyScreenFrames();
    DestroyChatWindows();
    if (forget_main_window) {
        main_frame_ = nullptr;
    }
}

void WindowManager::DestroyScreenFrames() {
    std::lock_guard lock(screens_lock_);
    std::map<std::string, std::unique_ptr<BaseFrame>> closing;
    closing.swap(screens_);
    for (auto& [key, frame] : closing) {
        frame->Window()->Hide();
    }
    closing.clear();
}

std::unique_ptr<BaseFrame> WindowManager::CreateFrame(std::string_view key, std::string& title) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    const ScreenEntry* entry = FindScreenEntry(key);
    if (entry == nullptr || !entry->has_frame) {
        return nullptr;
    }
    std::unique_ptr<BaseFrame> frame;
    try {
        frame = std::make_unique<BaseFrame>(context_);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    frame->SetName(std::string(key));
    frame->SetMenuFlag(entry->menu);
    frame->SetResizableFlag(entry->resizable);
    title = entry->title;
    return frame;
}

void WindowManager::ShowCallScreen(uint32_t a, uint32_t b, bool conference) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    ShowScreen("CALL", true);
    Notify(conference ? "INITIATECONFCALL" : "MAKECALL", a, b);
}

void WindowManager::ShowCallScreen(uint32_t line, const std::string& cid) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    ShowScreen("CALL", true);
    Notify("MAKECALL", line, 0, platform::Payload(DuplicateString(cid)));
}

void WindowManager::ShowConferenceCall(std::vector<std::string> cids) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    ShowScreen("CALL", true);
    Notify("INITIATECONFCALL", 0, 0,
           platform::Payload(std::make_unique<std::vector<std::string>>(std::move(cids))));
}

void WindowManager::ShowLeaveVoicemail(const std::string& contact_cid) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    ShowScreen("VM", true);
    Notify("LEAVEVM", 0, 0, platform::Payload(DuplicateString(contact_cid)));
}

void WindowManager::ShowEmail(const std::string& address) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    ShowScreen("EMAIL", true);
    Notify("OPENEMAIL", 0, 0, platform::Payload(DuplicateString(address)));
}

void WindowManager::ShowVideoScreen(const std::string& peer, bool started_here) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    const bool was_open = IsScreenOpen("VIDEO");
    ShowScreen("VIDEO", true);
    if (!was_open) {
        Notify("VIDEOINIT", started_here ? 1 : 0, 0, platform::Payload(DuplicateString(peer)));
    }
}

bool WindowManager::PostVideoStart() {
    return PostToMainFrame(UM_VIDEO, kVideoStartRequest, 0);
}

bool WindowManager::IsVideoBusy() {
    return !core_.CopyVideoSession().peer_cid.empty() || IsScreenOpen("VIDEOMAIL");
}

void WindowManager::CloseVideoWindow() {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    CloseVideoSession();
    core_.ResetVideoSession(1);
    CloseScreen("VIDEO");
}

bool WindowManager::SwitchMainPane(uint32_t previous_tab, uint32_t new_tab) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    if (main_frame_ == nullptr || new_tab > kLastNetworkTab) {
        return false;
    }
    std::unique_ptr<Screen> screen = CreateScreen(new_tab == 0 ? "MAINVIEW" : "IMDISPLAY");
    if (screen == nullptr) {
        return false;
    }
    if (auto* network = dynamic_cast<ImDisplayScreen*>(screen.get())) {
        network->SetNetworkType(static_cast<int32_t>(new_tab));
    }
    auto request = std::make_unique<MainPaneSwitch>();
    request->tabs =
        DuplicateString(Format("%d %d", static_cast<int>(previous_tab), static_cast<int>(new_tab)));
    request->screen = std::move(screen);
    return PostToMainFrame(UM_SWITCH_MAIN_PANE, 0, 0, platform::Payload(std::move(request)));
}

void WindowManager::RegisterSink(const std::vector<std::string>& names, ViewEventSink* sink) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(sinks_lock_);
    for (const std::string& name : names) {
        sinks_.try_emplace(name, sink);
    }
}

void WindowManager::UnregisterSink(const std::vector<std::string>& names) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(sinks_lock_);
    for (const std::string& name : names) {
        sinks_.erase(name);
    }
}

bool WindowManager::Notify(const std::string& name, uint32_t a, uint32_t b,
                           platform::Payload payload) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(sinks_lock_);
    const auto found = sinks_.find(name);
    if (found == sinks_.end()) {
        return false;
    }
    // A registered name counts as delivered even when the post fails; the payload goes with it.
    if (found->second != nullptr) {
        found->second->Deliver(name, a, b, std::move(payload));
    }
    return true;
}

bool WindowManager::PostSignInState(int32_t state) {
    return PostToMainFrame(UM_SIGNIN_STATE, 0, state);
}

bool WindowManager::PostImCommand(uintptr_t command, intptr_t value, platform::Payload data) {
    return PostToMainFrame(UM_IM_EVENT, command, value, std::move(data));
}

bool WindowManager::ShowToast(uintptr_t kind, HeapText text) {
    return PostToMainFrame(UM_SHOW_TOAST, kind, 0, platform::Payload(std::move(text)));
}

bool WindowManager::PostStartIdleTimer() {
    return PostToMainFrame(UM_START_IDLE_TIMER, 0, 0);
}

bool WindowManager::PostVoiceMenu() {
    return PostToMainFrame(UM_VOICE_MENU, 0, 0);
}

bool WindowManager::ShowTabsPane() {
    return PostToMainFrame(UM_SHOW_TABS_PANE, 0, 1);
}

bool WindowManager::HideTabsPane() {
    return PostToMainFrame(UM_SHOW_TABS_PANE, 0, 0);
}

bool WindowManager::PostToMainFrame(uint32_t id, uintptr_t wparam, intptr_t lparam,
                                    platform::Payload payload) {
    if (main_frame_ == nullptr) {
        return false;
    }
    return platform::PostMessage(main_frame_->Handle(), id, wparam, lparam, std::move(payload));
}

void WindowManager::ShowIptvBrowser() {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    if (browser_ != nullptr) {
        browser_->Window()->Show();
        return;
    }
    auto frame = std::make_unique<BrowserFrame>(context_);
    frame->SetMenuFlag(false);
    frame->SetResizableFlag(false);
    frame->SetBrowserSlot([this] { CloseIptvBrowser(); });
    if (!frame->LoadFrame()) {
        return;
    }
    frame->GetActiveView()->OnInitialUpdate();
    frame->Window()->SetTitle(UserTitle(FrameTitle("IPTV")));
    frame->Window()->Show();
    browser_ = std::move(frame);
}

void WindowManager::OpenIptv() {
    const std::string address = core_.IptvAddress();
    if (address.empty()) {
        return;
    }
    ShowIptvBrowser();
    BrowseIptv(address);
}

void WindowManager::BrowseIptv(const std::string& address) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    if (browser_ != nullptr) {
        platform::PostMessage(browser_->GetActiveView()->Handle(), UM_BROWSER_OPEN, 0, 0,
                              platform::Payload(DuplicateString(address)));
    }
}

void WindowManager::CloseIptvBrowser() {
    if (browser_ == nullptr) {
        return;
    }
    std::unique_ptr<BrowserFrame> frame = std::move(browser_);
    frame->Window()->Hide();
}

void WindowManager::ShowQuickLaunch() {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    if (quick_launch_ != nullptr) {
        return;
    }
    auto bar = std::make_unique<QuickLaunch>(context_.toolkit, core_, *this);
    if (bar->Create()) {
        quick_launch_ = std::move(bar);
    }
}

void WindowManager::CloseQuickLaunch(bool deferred) {
    if (quick_launch_ == nullptr) {
        return;
    }
    if (deferred) {
        PostToMainFrame(UM_CLOSE_QUICKLAUNCH, 0, 0);
    } else {
        quick_launch_.reset();
    }
}

}  // namespace torvex
