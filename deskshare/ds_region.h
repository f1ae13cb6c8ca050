#pragma once

#include <span>
#include <vector>

#include "deskshare/ds_rect.h"

namespace torvex {

// A screen area as the smallest set of rectangles in horizontal bands, as window systems keep
// regions: bands from the top, rectangles left to right within a band, vertically adjacent
// bands with the same spans joined.
class DSRegion {
public:
    DSRegion() = default;

    void AddRect(const DSRect& rect);
    // Many rectangles at once, without the cost of adding them one by one.
    void AddRects(std::span<const DSRect> rects);
    void Clear() { rects_.clear(); }
    void Union(const DSRegion& other);
    void Intersect(const DSRegion& other);
    void Subtract(const DSRegion& other);

    bool IsEmpty() const { return rects_.empty(); }
    // The rectangles in band order.
    const std::vector<DSRect>& Rects() const { return rects_; }
    // The rectangles in reverse band order (bottom band first, right to left within a band);
    // true when there are any.
    bool GetRects(std::vector<DSRect>& list) const;

private:
    enum class Op { kUnion, kIntersect, kSubtract };
    static std::vector<DSRect> Combine(const std::vector<DSRect>& a, const std::vector<DSRect>& b,
                                       Op op);

    std::vector<DSRect> rects_;
};

}  // namespace torvex
