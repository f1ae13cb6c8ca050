#include "platform/headless/memory_desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace torvex::platform {
namespace {

constexpr uint32_t kCapsLock = 0xFFE5;

std::string KeyName(uint32_t keysym) {
    if (keysym >= 0x20 && keysym <= 0x7E) {
        return std::string(1, static_cast<char>(keysym));
    }
    struct Named {
        uint32_t keysym;
        const char* name;
    };
    static constexpr Named kNames[] = {
        {0xFFE1, "Shift_L"},          {0xFFE2, "Shift_R"},      {0xFFE3, "Control_L"},
        {0xFFE4, "Control_R"},        {0xFFE9, "Alt_L"},        {0xFFEA, "Alt_R"},
        {0xFE03, "ISO_Level3_Shift"}, {kCapsLock, "Caps_Lock"}, {0xFF14, "Scroll_Lock"},
    };
    for (const Named& named : kNames) {
        if (named.keysym == keysym) {
            return named.name;
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", keysym);
    return text;
}

}  // namespace

MemoryDesktop::MemoryDesktop(ScreenLayout layout) : layout_(std::move(layout)) {
    screen_.assign(
        static_cast<std::size_t>(layout_.width) * layout_.height * (layout_.bits_per_pixel / 8), 0);
}

ScreenLayout MemoryDesktop::TrueColourLayout(int width, int height) {
    ScreenLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bits_per_pixel = 32;
    layout.depth = 24;
    layout.red_mask = 0xFF0000;
    layout.green_mask = 0xFF00;
    layout.blue_mask = 0xFF;
    return layout;
}

bool MemoryDesktop::Open() {
    std::lock_guard lock(lock_);
    open_ = true;
    Changed();
    return true;
}

void MemoryDesktop::Close() {
    std::lock_guard lock(lock_);
    open_ = false;
    notices_.clear();
    Changed();
}

ScreenLayout MemoryDesktop::Layout() {
    std::lock_guard lock(lock_);
    return layout_;
}

void MemoryDesktop::Capture(const Rect& area, uint8_t* frame) {
    std::lock_guard lock(lock_);
    const std::size_t bytes = layout_.bits_per_pixel / 8;
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, layout_.height); ++y) {
        const int left = std::max(area.left, 0);
        const int right = std::min(area.right, layout_.width);
        if (right > left) {
            std::memcpy(frame + Offset(left, y), screen_.data() + Offset(left, y),
                        (right - left) * bytes);
        }
    }
}

void MemoryDesktop::WaitForNotices(DesktopNotices& notices, std::chrono::milliseconds limit) {
    std::deque<Notice> taken;
    {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, limit, [this] { return woken_ || !notices_.empty(); });
        woken_ = false;
        taken.swap(notices_);
    }
    for (const Notice& notice : taken) {
        notice(notices);
    }
}

void MemoryDesktop::Wake() {
    std::lock_guard lock(lock_);
    woken_ = true;
    Changed();
}

CursorHandle MemoryDesktop::CurrentCursor() {
    std::lock_guard lock(lock_);
    return current_cursor_;
}

const CursorImage* MemoryDesktop::Cursor(CursorHandle cursor) {
    std::lock_guard lock(lock_);
    if (cursor == 0 || cursor > cursors_.size()) {
        return nullptr;
    }
    return &cursors_[cursor - 1];
}

ScreenPoint MemoryDesktop::PointerPosition() {
    std::lock_guard lock(lock_);
    return pointer_;
}

void MemoryDesktop::SetClipboardText(const std::string& text) {
    std::lock_guard lock(lock_);
    clipboard_ = text;
    Changed();
}

std::optional<KeyLevel> MemoryDesktop::LevelOf(uint32_t keysym) {
    static constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    static constexpr std::string_view kPlain = " `-=[]\\;',./";
    if (keysym > 0x7E) {
        return std::nullopt;
    }
    const char c = static_cast<char>(keysym);
    if ((c >= 'A' && c <= 'Z') || kShifted.find(c) != std::string_view::npos) {
        return KeyLevel{true, false};
    }
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        kPlain.find(c) != std::string_view::npos) {
        return KeyLevel{};
    }
    return std::nullopt;
}

bool MemoryDesktop::IsKeyDown(uint32_t keysym) {
    std::lock_guard lock(lock_);
    return std::find(keys_down_.begin(), keys_down_.end(), keysym) != keys_down_.end();
}

bool MemoryDesktop::IsLockOn(uint32_t keysym) {
    std::lock_guard lock(lock_);
    return std::find(locks_on_.begin(), locks_on_.end(), keysym) != locks_on_.end();
}

void MemoryDesktop::InjectKey(uint32_t keysym, bool down) {
    std::lock_guard lock(lock_);
    const auto held = std::find(keys_down_.begin(), keys_down_.end(), keysym);
    if (down && held == keys_down_.end()) {
        keys_down_.push_back(keysym);
    } else if (!down && held != keys_down_.end()) {
        keys_down_.erase(held);
    }
    const bool is_lock = keysym == kCapsLock || keysym == 0xFF14;
    if (down && is_lock) {
        const auto on = std::find(locks_on_.begin(), locks_on_.end(), keysym);
        if (on == locks_on_.end()) {
            locks_on_.push_back(keysym);
        } else {
            locks_on_.erase(on);
        }
    }
    Record(KeyName(keysym) + (down ? " down" : " up"));
}

void MemoryDesktop::MovePointer(int x, int y) {
    std::lock_guard lock(lock_);
    pointer_ = {x, y};
    Record("move " + std::to_string(x) + "," + std::to_string(y));
}

void MemoryDesktop::PressButton(PointerButton button, bool down) {
    std::lock_guard lock(lock_);
    Record("button " + std::to_string(static_cast<int>(button)) + (down ? " down" : " up"));
}

void MemoryDesktop::TurnWheel(int delta) {
    std::lock_guard lock(lock_);
    Record(std::string("wheel ") + (delta > 0 ? "+" : "") + std::to_string(delta));
}

void MemoryDesktop::ApplySharingSettings(const SharingSettings& settings) {
    std::lock_guard lock(lock_);
    applied_ = settings;
    Changed();
}

void MemoryDesktop::RestoreSharingSettings() {
    std::lock_guard lock(lock_);
    applied_.reset();
    ++restores_;
    Changed();
}

void MemoryDesktop::FillRect(const Rect& area, uint32_t pixel) {
    std::lock_guard lock(lock_);
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, layout_.height); ++y) {
        for (int x = std::max(area.left, 0); x < std::min(area.right, layout_.width); ++x) {
            SetPixelLocked(x, y, pixel);
        }
    }
}

void MemoryDesktop::ReportChange(const Rect& area) {
    Post([area](DesktopNotices& notices) { notices.OnAreaChanged(area); });
}

void MemoryDesktop::PutPixels(const Rect& area, const std::vector<uint32_t>& pixels) {
    std::lock_guard lock(lock_);
    auto next = pixels.begin();
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right && next != pixels.end(); ++x) {
            SetPixelLocked(x, y, *next++);
        }
    }
}

void MemoryDesktop::ReportWindowMove(const Rect& area, int from_x, int from_y) {
    const Rect from{from_x, from_y, from_x + area.Width(), from_y + area.Height()};
    Post([area, from](DesktopNotices& notices) {
        notices.OnWindowMoved(area, from.left, from.top);
        notices.OnAreaChanged(from);
        notices.OnAreaChanged(area);
    });
}

void MemoryDesktop::MoveWindow(const Rect& window, int to_x, int to_y, uint32_t backdrop) {
    const Rect moved{to_x, to_y, to_x + window.Width(), to_y + window.Height()};
    std::vector<uint32_t> block;
    {
        std::lock_guard lock(lock_);
        for (int y = window.top; y < window.bottom; ++y) {
            for (int x = window.left; x < window.right; ++x) {
                block.push_back(PixelLocked(x, y));
                SetPixelLocked(x, y, backdrop);
            }
        }
    }
    PutPixels(moved, block);
    ReportWindowMove(moved, window.left, window.top);
}

void MemoryDesktop::ChangeLayout(ScreenLayout layout) {
    {
        std::lock_guard lock(lock_);
        layout_ = std::move(layout);
        screen_.assign(
            static_cast<std::size_t>(layout_.width) * layout_.height * (layout_.bits_per_pixel / 8),
            0);
    }
    Post([](DesktopNotices& notices) { notices.OnDisplayChanged(); });
}

uint32_t MemoryDesktop::Pixel(int x, int y) {
    std::lock_guard lock(lock_);
    return PixelLocked(x, y);
}

CursorHandle MemoryDesktop::AddCursor(CursorImage image) {
    std::lock_guard lock(lock_);
    cursors_.push_back(std::move(image));
    return static_cast<CursorHandle>(cursors_.size());
}

void MemoryDesktop::ShowCursor(CursorHandle cursor) {
    {
        std::lock_guard lock(lock_);
        current_cursor_ = cursor;
    }
    Post([](DesktopNotices& notices) { notices.OnCursorChanged(); });
}

void MemoryDesktop::PutPointer(int x, int y) {
    {
        std::lock_guard lock(lock_);
        pointer_ = {x, y};
    }
    Post([](DesktopNotices& notices) { notices.OnCursorChanged(); });
}

void MemoryDesktop::CopyText(const std::string& text) {
    {
        std::lock_guard lock(lock_);
        clipboard_ = text;
    }
    Post([text](DesktopNotices& notices) { notices.OnClipboardText(text); });
}

std::string MemoryDesktop::ClipboardText() {
    std::lock_guard lock(lock_);
    return clipboard_;
}

void MemoryDesktop::SetLock(uint32_t keysym, bool on) {
    std::lock_guard lock(lock_);
    locks_on_.erase(std::remove(locks_on_.begin(), locks_on_.end(), keysym), locks_on_.end());
    if (on) {
        locks_on_.push_back(keysym);
    }
}

std::vector<std::string> MemoryDesktop::Journal() {
    std::lock_guard lock(lock_);
    return journal_;
}

bool MemoryDesktop::IsOpen() {
    std::lock_guard lock(lock_);
    return open_;
}

std::optional<SharingSettings> MemoryDesktop::AppliedSettings() {
    std::lock_guard lock(lock_);
    return applied_;
}

int MemoryDesktop::Restores() {
    std::lock_guard lock(lock_);
    return restores_;
}

bool MemoryDesktop::WaitUntil(const std::function<bool()>& condition,
                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        uint64_t seen = 0;
        {
            std::lock_guard lock(lock_);
            seen = generation_;
        }
        if (condition()) {
            return true;
        }
        std::unique_lock lock(lock_);
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
            return false;
        }
    }
}

void MemoryDesktop::Post(Notice notice) {
    std::lock_guard lock(lock_);
    // Nothing reports to a desktop that nobody captures.
    if (open_) {
        notices_.push_back(std::move(notice));
    }
    Changed();
}

void MemoryDesktop::Record(std::string line) {
    journal_.push_back(std::move(line));
    Changed();
}

void MemoryDesktop::Changed() {
    ++generation_;
    changed_.notify_all();
}

std::size_t MemoryDesktop::Offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * layout_.width + x) * (layout_.bits_per_pixel / 8);
}

void MemoryDesktop::SetPixelLocked(int x, int y, uint32_t pixel) {
    if (x >= 0 && y >= 0 && x < layout_.width && y < layout_.height) {
        std::memcpy(screen_.data() + Offset(x, y), &pixel, layout_.bits_per_pixel / 8);
    }
}

uint32_t MemoryDesktop::PixelLocked(int x, int y) const {
    uint32_t pixel = 0;
    if (x >= 0 && y >= 0 && x < layout_.width && y < layout_.height) {
        std::memcpy(&pixel, screen_.data() + Offset(x, y), layout_.bits_per_pixel / 8);
    }
    return pixel;
}

}  // namespace torvex::platform
