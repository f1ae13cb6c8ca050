#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "deskshare/ds_rect.h"
#include "deskshare/frame_colour.h"

namespace torvex {

// The viewer's copy of the shared screen: one frame colour per pixel, top-down. The decoders
// draw and the window paints only while holding Lock(). Drawing is clipped to the frame.
class DSFrameBitmap {
public:
    DSFrameBitmap(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    DSRect Bounds() const { return DSRect{0, 0, width_, height_}; }
    std::mutex& Lock() { return lock_; }

    void FillRect(const DSRect& rect, FrameColour colour);
    void SetPixel(int x, int y, FrameColour colour);
    // count colours from (x, y) rightwards.
    void SetRow(int x, int y, const FrameColour* colours, int count);
    // Copies the area of dest's size at (source_x, source_y) to dest; overlapping is allowed.
    void CopyRect(const DSRect& dest, int source_x, int source_y);

    FrameColour Pixel(int x, int y) const { return pixels_[Index(x, y)]; }
    const std::vector<FrameColour>& Pixels() const { return pixels_; }

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<FrameColour> pixels_;
    std::mutex lock_;
};

}  // namespace torvex
