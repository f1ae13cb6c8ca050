#include "deskshare/ds_frame_bitmap.h"

#include <algorithm>
#include <cstring>

namespace torvex {

DSFrameBitmap::DSFrameBitmap(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * height_, MakeFrameColour(0, 0, 0)) {}

void DSFrameBitmap::FillRect(const DSRect& rect, FrameColour colour) {
    const DSRect clipped = rect.Intersect(Bounds());
    for (int y = clipped.top; y < clipped.bottom; ++y) {
        std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(Index(clipped.left, y)),
                    clipped.Width(), colour);
    }
}

void DSFrameBitmap::SetPixel(int x, int y, FrameColour colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
        pixels_[Index(x, y)] = colour;
    }
}

void DSFrameBitmap::SetRow(int x, int y, const FrameColour* colours, int count) {
    if (y < 0 || y >= height_) {
        return;
    }
    const int first = std::max(x, 0);
    const int last = std::min(x + count, width_);
    if (first < last) {
        std::memcpy(&pixels_[Index(first, y)], colours + (first - x),
                    static_cast<std::size_t>(last - first) * sizeof(FrameColour));
    }
}

void DSFrameBitmap::CopyRect(const DSRect& dest, int source_x, int source_y) {
    const DSRect source = DSRect::FromSize(source_x, source_y, dest.Width(), dest.Height());
    if (dest.Intersect(Bounds()) != dest || source.Intersect(Bounds()) != source ||
        dest.IsEmpty()) {
        return;
    }
    const auto row_bytes = static_cast<std::size_t>(dest.Width()) * sizeof(FrameColour);
    // Rows in the order that never reads a row already overwritten.
    const bool downward = dest.top <= source.top;
    for (int i = 0; i < dest.Height(); ++i) {
        const int row = downward ? i : dest.Height() - 1 - i;
        std::memmove(&pixels_[Index(dest.left, dest.top + row)],
                     &pixels_[Index(source.left, source.top + row)], row_bytes);
    }
}

}  // namespace torvex
