#pragma once

namespace torvex::platform {

// A point on the screen.
struct ScreenPoint {
    int x = 0;
    int y = 0;

    bool operator==(const ScreenPoint&) const = default;
};

// A rectangle in window coordinates; right and bottom lie just outside it.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect Deflated(int by) const { return {left + by, top + by, right - by, bottom - by}; }

    bool operator==(const Rect&) const = default;
};

}  // namespace torvex::platform
