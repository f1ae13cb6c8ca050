#include <exception>
#include <string>

#include "deskshare/ds_desktop.h"
#include "deskshare/ds_event_listener.h"
#include "deskshare/ds_keymap.h"
#include "deskshare/ds_region.h"
#include "deskshare/ds_server.h"
#include "deskshare/rfb_codec.h"
#include "platform/log.h"
#include "platform/thread_check.h"

namespace torvex {

DSDesktop::~DSDesktop() {
    if (thread_.joinable()) {
        stop_ = true;
        screen_.Wake();
        thread_.join();
    }
}

bool DSDesktop::Start(DSServer& server, const platform::SharingSettings& settings) {
    server_ = &server;
    settings_ = settings;
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(start_lock_);
    started_.wait(lock, [this] { return start_result_.has_value(); });
    if (!*start_result_) {
        lock.unlock();
        thread_.join();
        return false;
    }
    return true;
}

void DSDesktop::ReportStart(bool started) {
    {
        std::lock_guard lock(start_lock_);
        start_result_ = started;
    }
    started_.notify_all();
}

void DSDesktop::Run() {
    own_thread_ = std::this_thread::get_id();
    if (!Init()) {
        server_->FireEvent(DS_SRV_EVT_DISPLAY_UNSUPPORTED);
        ReportStart(false);
        return;
    }
    ReportStart(true);
    try {
        Loop();
    } catch (const std::exception& error) {
        // The viewers cannot be served any more: they are told to go, which ends this desktop.
        LogLine(std::string("desktop-share desktop thread ended: ") + error.what());
        server_->DisconnectAll();
    }
    Shutdown();
    DSKeymap(screen_).ReleaseModifiers();
}

bool DSDesktop::Init() {
    screen_.ApplySharingSettings(settings_);
    try {
        if (OpenCapture()) {
            return true;
        }
        LogLine("desktop-share: this screen cannot be captured");
    } catch (const std::exception& error) {
        LogLine(std::string("desktop-share capture set-up failed: ") + error.what());
    }
    screen_.RestoreSharingSettings();
    return false;
}

void DSDesktop::Shutdown() {
    CloseCapture();
    screen_.RestoreSharingSettings();
}

void DSDesktop::Loop() {
    if (!screen_.ReportsChanges()) {
        // Without repaint notices, changes are found by comparing the screen quarter by quarter.
        server_->SetPollFullScreen(true);
    }
    while (!stop_) {
        if (display_changed_ && !Reinit()) {
            server_->DisconnectAll();
            return;
        }
        RunUpdateCycle();
        screen_.WaitForNotices(*this, kCycleInterval);
    }
}

// Desktop thread.
void DSDesktop::RunUpdateCycle() {
    TORVEX_ASSERT_THREAD(own_thread_ == std::this_thread::get_id());
    if (cursor_changed_) {
        cursor_changed_ = false;
        server_->CursorMoved();
    }
    for (const WindowMove& move : moves_) {
        server_->AddCopyHint(move.area, move.from_x, move.from_y);
        server_->AddChangedRect(move.area);
    }
    moves_.clear();
    DSRegion changed;
    changed.AddRects(changed_);
    changed_.clear();
    server_->AddChangedRegion(changed);
    server_->ProcessUpdates();
}

bool DSDesktop::Reinit() {
    display_changed_ = false;
    const DSFrameFormat before = GetFrameFormat();
    Shutdown();
    if (!Init() || GetFrameFormat() != before) {
        // The viewers would need a frame of another size or format.
        return false;
    }
    server_->AddChangedRect(DSRect{0, 0, before.width, before.height});
    server_->ColourMapChanged();
    return true;
}

void DSDesktop::OnAreaChanged(const platform::Rect& area) {
    changed_.push_back(DSRect{area.left, area.top, area.right, area.bottom});
}

void DSDesktop::OnWindowMoved(const platform::Rect& area, int from_x, int from_y) {
    moves_.push_back(
        WindowMove{DSRect{area.left, area.top, area.right, area.bottom}, from_x, from_y});
}

void DSDesktop::OnCursorChanged() {
    cursor_changed_ = true;
}

void DSDesktop::OnDisplayChanged() {
    display_changed_ = true;
}

void DSDesktop::OnClipboardText(const std::string& text) {
    server_->SendClipboardText(RfbCodec::StripCarriageReturns(text));
}

}  // namespace torvex
