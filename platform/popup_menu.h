#pragma once

#include <cstdint>
#include <vector>

#include "platform/child_window.h"
#include "platform/frame.h"
#include "platform/html_view.h"

namespace torvex::platform {

// A context menu shown at a point of the screen until the user chooses an entry or dismisses it.
class PopupMenu {
public:
    virtual ~PopupMenu() = default;

    // Runs the menu modally; the chosen entry's command, or 0 when the menu was dismissed. The
    // owner's window holds the menu; null shows it on its own.
    virtual uint32_t Track(const std::vector<MenuItem>& items, ScreenPoint where,
                           ChildWindow* owner) = 0;
    // The same at the pointer, for a menu that a click opens where the user clicked.
    virtual uint32_t TrackAtPointer(const std::vector<MenuItem>& items, ChildWindow* owner) {
        return Track(items, {}, owner);
    }
};

}  // namespace torvex::platform
