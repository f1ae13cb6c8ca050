#pragma once

#include <chrono>
#include <string>

#include "platform/rect.h"

namespace torvex::platform {

// How a popup comes and goes. A slide moves in or out along the given directions (-1, 0, 1 on
// each axis; vertical -1 is upwards); a roll shows or hides without moving; blend fades; centre
// grows from (or shrinks to) the window's centre.
struct PopupAnimation {
    enum class Kind { kNone, kSlide, kRoll, kBlend, kCentre };
    Kind kind = Kind::kNone;
    int horizontal = 0;
    int vertical = 0;

    bool operator==(const PopupAnimation&) const = default;
};

// The monitor that holds the desktop's panel, and the part of it that windows may use.
struct ScreenAreas {
    Rect monitor;
    Rect work;
};

// An undecorated window that stays above the others, has no taskbar entry, takes no focus and
// shows one page. Hidden until shown. Used on the user-interface thread.
class PopupWindow {
public:
    virtual ~PopupWindow() = default;

    virtual void LoadPage(const std::string& html) = 0;
    // The outer size (page and border) the window needs for its page laid out at that width.
    virtual void PageSize(int layout_width, int& width, int& height) = 0;
    // Screen coordinates of the whole window.
    virtual void Place(const Rect& rect) = 0;
    virtual Rect Placed() const = 0;
    virtual void Show(bool shown, const PopupAnimation& animation,
                      std::chrono::milliseconds time) = 0;
    virtual bool IsShown() const = 0;
    // True while the mouse pointer lies inside the window's rectangle.
    virtual bool PointerInside() const = 0;
};

}  // namespace torvex::platform
