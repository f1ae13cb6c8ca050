#pragma once

#include <cstdint>
#include <vector>

#include "platform/child_window.h"

namespace torvex::platform {

// A point in a window's own pixels.
struct WindowPoint {
    int x = 0;
    int y = 0;

    bool operator==(const WindowPoint&) const = default;
};

// A closed outline, filled with one colour and edged with another (0xRRGGBB each), one pixel
// wide.
struct FilledOutline {
    std::vector<WindowPoint> points;
    uint32_t fill = 0;
    uint32_t edge = 0;

    bool operator==(const FilledOutline&) const = default;
};

// A small window that shows only the outlines it is given: everywhere else what lies behind it
// shows through. It sits over another window (HtmlView::PlaceOver), which sizes it.
class ShapeWindow : public ChildWindow {
public:
    // Shown from the next paint on, in order, each over the ones before.
    virtual void SetOutlines(std::vector<FilledOutline> outlines) = 0;
};

}  // namespace torvex::platform
