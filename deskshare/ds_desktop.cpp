#include "deskshare/ds_desktop.h"

#include <algorithm>
#include <cstring>

namespace torvex {
namespace {

bool MaskBit(const DSCursorImage& cursor, int row, int x) {
    const std::size_t at = static_cast<std::size_t>(row) * cursor.MaskRowBytes() + x / 8;
    return at < cursor.mask.size() && (cursor.mask[at] >> (7 - x % 8)) & 1;
}

// One 0x00RRGGBB colour as a true-colour pixel of the format, in its byte order.
void PutColour(uint8_t* out, const PixelFormat& format, uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 255;
    const uint32_t g = (rgb >> 8) & 255;
    const uint32_t b = rgb & 255;
    const uint32_t pixel = (r * format.red_max / 255) << format.red_shift |
                           (g * format.green_max / 255) << format.green_shift |
                           (b * format.blue_max / 255) << format.blue_shift;
    const int bytes = format.BytesPerPixel();
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (format.big_endian ? bytes - 1 - i : i);
        out[i] = static_cast<uint8_t>(pixel >> shift);
    }
}

}  // namespace

DSDesktop::DSDesktop(const DSFrameFormat& format, bool with_bits)
    : format_(format), screen_(format.FrameSize(), 0) {
    if (with_bits) {
        bits_.assign(format.FrameSize(), 0);
    }
}

void DSDesktop::CaptureRect(const DSRect& rect, uint8_t* destination) {
    const DSRect clipped = rect.Intersect(DSRect{0, 0, format_.width, format_.height});
    if (clipped.IsEmpty()) {
        return;
    }
    if (!bits_.empty()) {
        CopyRows(clipped, screen_.data(), bits_.data());
        if (destination == bits_.data()) {
            return;
        }
        CopyRows(clipped, bits_.data(), destination);
        return;
    }
    CopyRows(clipped, screen_.data(), destination);
}

void DSDesktop::Rebuild() {
    std::vector<uint8_t> fresh(bits_.size(), 0);
    bits_.swap(fresh);
}

DSCursorHandle DSDesktop::AddCursor(DSCursorImage image) {
    cursors_.push_back(std::move(image));
    return static_cast<DSCursorHandle>(cursors_.size());
}

const DSCursorImage* DSDesktop::CursorImage(DSCursorHandle cursor) const {
    if (cursor == 0 || cursor > cursors_.size()) {
        return nullptr;
    }
    return &cursors_[cursor - 1];
}

void DSDesktop::SetPointer(int x, int y) {
    pointer_x_ = x;
    pointer_y_ = y;
}

void DSDesktop::DrawCursor(uint8_t* destination) {
    const DSCursorImage* cursor = CursorImage(current_cursor_);
    if (cursor == nullptr) {
        return;
    }
    const int left = pointer_x_ - cursor->hotspot_x;
    const int top = pointer_y_ - cursor->hotspot_y;
    cursor_rect_ = DSRect::FromSize(left, top, cursor->width, cursor->height)
                       .Intersect(DSRect{0, 0, format_.width, format_.height});
    uint8_t* drawn = bits_.empty() ? destination : bits_.data();
    for (int y = cursor_rect_.top; y < cursor_rect_.bottom; ++y) {
        for (int x = cursor_rect_.left; x < cursor_rect_.right; ++x) {
            DrawCursorPixel(drawn, *cursor, x - left, y - top, x, y);
        }
    }
    if (drawn != destination && !cursor_rect_.IsEmpty()) {
        CopyRows(cursor_rect_, drawn, destination);
    }
}

void DSDesktop::DrawCursorPixel(uint8_t* frame, const DSCursorImage& cursor, int x, int y,
                                int frame_x, int frame_y) const {
    const int bytes = format_.format.BytesPerPixel();
    uint8_t* pixel = frame + (static_cast<std::size_t>(frame_y) * format_.width + frame_x) * bytes;
    const bool keep = MaskBit(cursor, y, x);
    if (cursor.IsColour()) {
        if (!keep && format_.format.true_colour) {
            PutColour(pixel, format_.format,
                      cursor.colours[static_cast<std::size_t>(y) * cursor.width + x]);
        }
        return;
    }
    if (!keep) {
        std::memset(pixel, 0, bytes);
    }
    if (MaskBit(cursor, cursor.height + y, x)) {
        for (int i = 0; i < bytes; ++i) {
            pixel[i] = static_cast<uint8_t>(~pixel[i]);
        }
    }
}

bool DSDesktop::GetCursorImage(uint8_t* destination, DSCursorHandle handle, int width, int height) {
    const DSCursorImage* cursor = CursorImage(handle);
    const PixelFormat& format = format_.format;
    if (cursor == nullptr || !format.true_colour || width > cursor->width ||
        height > cursor->height) {
        return false;
    }
    const int bytes = format.BytesPerPixel();
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * bytes + 3) / 4 * 4;
    std::memset(destination, 0, static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A monochrome cursor's image is its XOR part: white where it inverts.
            const uint32_t rgb =
                cursor->IsColour()
                    ? cursor->colours[static_cast<std::size_t>(y) * cursor->width + x]
                : MaskBit(*cursor, cursor->height + y, x) ? 0xFFFFFFu
                                                          : 0u;
            PutColour(destination + y * row_bytes + static_cast<std::size_t>(x) * bytes, format,
                      rgb);
        }
    }
    return true;
}

void DSDesktop::CopyRows(const DSRect& rect, const uint8_t* from, uint8_t* to) const {
    const std::size_t bytes = format_.format.BytesPerPixel();
    const std::size_t stride = bytes * format_.width;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::size_t at = y * stride + rect.left * bytes;
        std::memcpy(to + at, from + at, rect.Width() * bytes);
    }
}

}  // namespace torvex
