#pragma once

#include <memory>

#include "platform/desktop.h"

namespace torvex::platform {

// The X server's screen as the screen server sees it, on connections of its own: the root
// window captured through shared memory (or plain image requests where the server cannot share
// memory), repaints reported by the DAMAGE extension, the cursor's picture by XFIXES, pointer
// motion by XInput 2, changes of the screen's size by RANDR, moves of top-level windows by the
// root's structure events, and the clipboard as the CLIPBOARD selection. Input goes through the
// XTEST extension. Only true-colour screens of 16 or 32 bits per pixel in the host's byte order
// are captured.
class X11Desktop : public Desktop {
public:
    X11Desktop();
    ~X11Desktop() override;

    bool Open() override;
    void Close() override;
    ScreenLayout Layout() override;
    bool ReportsChanges() override;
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
