/*
 * Describes a screen area as a small value type with its size, area, overlap and equality, holding
 * no shared state.
 */
#pragma once

#include <algorithm>

namespace torvex {

// A screen rectangle: left and top inclusive, right and bottom exclusive.
struct DSRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // An empty or inverted rectangle counts as 0, so two negative sides cannot multiply into a
    // positive area.
    long long Area() const { return IsEmpty() ? 0 : static_cast<long long>(Width()) * Height(); }

    static DSRect FromSize(int x, int y, int width, int height) {
        return DSRect{x, y, x + width, y + height};
    }

    DSRect Intersect(const DSRect& other) const {
        DSRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                 std::min(bottom, other.bottom)};
        // Edges that only touch, such as 0 to 10 and 10 to 20, give the all-zero rectangle.
        return r.IsEmpty() ? DSRect{} : r;
    }

    bool operator==(const DSRect&) const = default;
};

}  // namespace torvex
