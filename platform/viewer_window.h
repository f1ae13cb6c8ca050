#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window_handle.h"

namespace torvex::platform {

// A key the user pressed or released in a viewer window: the X keysym of what it types on the
// current layout with the modifiers held, and which of the modifiers that matter are down.
struct ViewerKey {
    uint32_t keysym = 0;
    bool down = true;
    bool left_control = false;
    bool left_alt = false;
    bool right_alt = false;
};

// The buttons of a viewer window's pointer events.
inline constexpr uint32_t kViewerLeft = 1;
inline constexpr uint32_t kViewerRight = 2;
inline constexpr uint32_t kViewerMiddle = 4;

enum class ViewerPointerKind { kMove, kPress, kRelease, kWheel };

// A pointer event over a viewer window, at a point of the frame it shows (scrolling and scaling
// already taken out).
struct ViewerPointer {
    ViewerPointerKind kind = ViewerPointerKind::kMove;
    int x = 0;
    int y = 0;
    uint32_t buttons = 0;  // held after the event
    uint32_t button = 0;   // kPress and kRelease: the one that changed
    int wheel = 0;         // kWheel: positive away from the user

    bool operator==(const ViewerPointer&) const = default;
};

// The pointer a viewer window shows over the frame while it has the focus (elsewhere, the
// desktop's arrow): the shared screen's own cursor is drawn into the frame, so the window's
// marks only where the local pointer is.
enum class ViewerCursor { kArrow, kDot, kCrosshair };

// How a viewer window shows the frame.
struct ViewerDisplay {
    // The frame is shown stretched to numerator / denominator of its size (1 / 1: pixel for
    // pixel), and scrolled when the window is smaller.
    uint32_t scale_numerator = 1;
    uint32_t scale_denominator = 1;
    // Over the whole screen, without frame or scroll bars: the view scrolls while the pointer
    // rests at an edge of the screen.
    bool full_screen = false;
    ViewerCursor cursor = ViewerCursor::kDot;
    // A bell brings the minimised window back.
    bool restore_on_bell = false;
    // Milliseconds each changed area shows black before its new picture, which shows what is
    // repainted; the window reports the update painted only after it. 0: none.
    uint32_t paint_delay_ms = 0;

    bool operator==(const ViewerDisplay&) const = default;
};

// Posted to a viewer window with a std::string payload: the window's new title. Numbered as
// the set-text message of every other window.
inline constexpr uint32_t kViewerTitleMessage = 0x000C;

// The picture a viewer window shows: rows of 0x02BBGGRR pixels, top row first.
class ViewerFrame {
public:
    virtual ~ViewerFrame() = default;
    // Hands the pixels to paint, held still for the length of the call.
    virtual void Read(
        const std::function<void(const uint32_t* pixels, int width, int height)>& paint) = 0;
};

// The window of desktop sharing's viewer: shows another computer's screen and passes on what
// the user does in it. Made on any thread; it opens on the user-interface thread, and the
// listener hears from that thread only, until the object is destroyed (on any thread).
class ViewerWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnOpened() = 0;
        virtual void OnKey(const ViewerKey& key) = 0;
        virtual void OnPointer(const ViewerPointer& pointer) = 0;
        // The timer of StartTimer ran out.
        virtual void OnTimer() = 0;
        virtual void OnFocusLost() = 0;
        // Another program put text on the clipboard.
        virtual void OnLocalClipboard(const std::string& text) = 0;
        // What Updated announced has been painted.
        virtual void OnPainted() = 0;
        virtual void OnMinimised(bool minimised) = 0;
        // The user closed the window; it is gone.
        virtual void OnClosed() = 0;
    };

    virtual ~ViewerWindow() = default;

    // Null until the window has opened.
    virtual WindowHandle Handle() const = 0;

    // Any thread.
    // How to show the frame; told before its size.
    virtual void SetDisplay(const ViewerDisplay& display) = 0;
    // The frame has that size now: the window fits itself to it, within the screen.
    virtual void SetFrameSize(int width, int height) = 0;
    // That part of the frame changed.
    virtual void Invalidate(int x, int y, int width, int height) = 0;
    // An update is complete: the window paints what changed, then tells OnPainted.
    virtual void Updated() = 0;
    // Puts text on the clipboard for other programs, as the window's own.
    virtual void SetClipboardText(const std::string& text) = 0;
    virtual void Bell() = 0;
    // Asks the window to close, as the user would.
    virtual void Close() = 0;

    // User-interface thread: a one-shot timer, started over when running.
    virtual bool StartTimer(uint32_t milliseconds) = 0;
    virtual void StopTimer() = 0;
};

// Makes the viewer's window; null when the program cannot show one.
using ViewerWindowMaker =
    std::function<std::unique_ptr<ViewerWindow>(ViewerWindow::Listener&, ViewerFrame&)>;

}  // namespace torvex::platform
