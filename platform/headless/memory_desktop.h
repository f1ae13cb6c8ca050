#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace torvex::platform {

// A desktop without a display: the screen is a frame in memory that its owner paints, and
// reports as changed, moves windows on, and gives a cursor and a pointer. The keyboard has a US
// layout; every injected key, pointer move, button and wheel turn is written to a journal
// ("Shift_L down", "A down", "move 5,7", "button 1 up", "wheel +120").
class MemoryDesktop : public Desktop {
public:
    explicit MemoryDesktop(ScreenLayout layout);

    // A 32-bit true-colour screen with red, green and blue at shifts 16, 8 and 0.
    static ScreenLayout TrueColourLayout(int width, int height);

    bool Open() override;
    void Close() override;
    ScreenLayout Layout() override;
    bool ReportsChanges() override { return true; }
    void Capture(const Rect& area, uint8_t* frame) override;
    void WaitForNotices(DesktopNotices& notices, std::chrono::milliseconds limit) override;
    void Wake() override;

    CursorHandle CurrentCursor() override;
    const CursorImage* Cursor(CursorHandle cursor) override;
    ScreenPoint PointerPosition() override;

    void SetClipboardText(const std::string& text) override;

    std::optional<KeyLevel> LevelOf(uint32_t keysym) override;
    bool IsKeyDown(uint32_t keysym) override;
    bool IsLockOn(uint32_t keysym) override;
    void InjectKey(uint32_t keysym, bool down) override;
    void MovePointer(int x, int y) override;
    void PressButton(PointerButton button, bool down) override;
    void TurnWheel(int delta) override;

    void ApplySharingSettings(const SharingSettings& settings) override;
    void RestoreSharingSettings() override;

    // What the owner does to the screen. Painting changes pixels only; ReportChange tells the
    // screen server, as a window system reports a repaint.
    void FillRect(const Rect& area, uint32_t pixel);
    void ReportChange(const Rect& area);
    // Writes width x height pixels, row by row, at area.
    void PutPixels(const Rect& area, const std::vector<uint32_t>& pixels);
    // Reports that a window of area's size moved from (from_x, from_y) to area, and the areas
    // the move changed, as a window system does once it has drawn the move.
    void ReportWindowMove(const Rect& area, int from_x, int from_y);
    // Moves the block of pixels at window to (to_x, to_y), fills what it uncovers with the
    // backdrop pixel, and reports the move.
    void MoveWindow(const Rect& window, int to_x, int to_y, uint32_t backdrop);
    // A new screen (size or format), as after a change of the display mode.
    void ChangeLayout(ScreenLayout layout);
    uint32_t Pixel(int x, int y);

    CursorHandle AddCursor(CursorImage image);
    // Shows the cursor (0 for none) and reports the change.
    void ShowCursor(CursorHandle cursor);
    // Puts the pointer there; reported as a cursor change.
    void PutPointer(int x, int y);
    // Another program copies text.
    void CopyText(const std::string& text);
    std::string ClipboardText();
    // Sets or clears a lock, as the user pressing Caps Lock does.
    void SetLock(uint32_t keysym, bool on);

    std::vector<std::string> Journal();
    bool IsOpen();
    // The settings applied now; none before they are applied and after they are restored.
    std::optional<SharingSettings> AppliedSettings();
    int Restores();
    // Waits until the condition holds; it is looked at again whenever anything of this desktop
    // changes, without the desktop's lock, so it may call the functions above. False when the
    // time ran out first.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

private:
    using Notice = std::function<void(DesktopNotices&)>;

    void Post(Notice notice);
    void Record(std::string line);
    // Under the lock: wakes those waiting for a change of state.
    void Changed();
    std::size_t Offset(int x, int y) const;
    void SetPixelLocked(int x, int y, uint32_t pixel);
    uint32_t PixelLocked(int x, int y) const;

    std::mutex lock_;
    std::condition_variable changed_;
    ScreenLayout layout_;
    std::vector<uint8_t> screen_;
    bool open_ = false;
    std::deque<Notice> notices_;
    bool woken_ = false;
    std::deque<CursorImage> cursors_;
    CursorHandle current_cursor_ = 0;
    ScreenPoint pointer_;
    std::string clipboard_;
    std::vector<uint32_t> keys_down_;
    std::vector<uint32_t> locks_on_;
    std::vector<std::string> journal_;
    std::optional<SharingSettings> applied_;
    int restores_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace torvex::platform
