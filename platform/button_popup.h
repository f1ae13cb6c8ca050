#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/child_window.h"
#include "platform/rect.h"

namespace torvex::platform {

// One picture button of a popup: the picture at that index of the strip, the command it sends,
// its tooltip, and whether a new row begins after it.
struct PopupButton {
    int picture = 0;
    uint32_t command = 0;
    std::string tooltip;
    bool row_ends = false;

    bool operator==(const PopupButton&) const = default;
};

// What a button popup shows: a window of the size and title, with rows of flat picture buttons
// whose pictures are cut from a strip of equal pictures side by side, the transparent colour
// left out.
struct ButtonPopupLayout {
    std::string title;
    int width = 0;
    int height = 0;
    Bitmap strip;  // may be empty: the buttons then have no pictures
    int picture_width = 0;
    int picture_height = 0;
    uint32_t transparent = 0xFF00FF;
    std::vector<PopupButton> buttons;
};

// A small window of picture buttons over its owner's window, hidden until shown. It hides itself
// when it loses the keyboard focus or when Escape is released in it. User-interface thread
// only.
class ButtonPopup {
public:
    virtual ~ButtonPopup() = default;

    // Makes the window, hidden, owned by the owner's top-level window (owner may be null). False
    // when it cannot be made; the popup is then unusable.
    virtual bool Create(ChildWindow* owner, const ButtonPopupLayout& layout) = 0;
    // Called with a button's command when it is pressed.
    virtual void SetCommandHandler(std::function<void(uint32_t command)> handler) = 0;
    // Where the window's top-left corner goes on the screen; its size stays.
    virtual void MoveTo(ScreenPoint where) = 0;
    // Shown, the first button takes the keyboard focus.
    virtual void Show(bool shown) = 0;
    virtual bool IsShown() const = 0;
};

}  // namespace torvex::platform
