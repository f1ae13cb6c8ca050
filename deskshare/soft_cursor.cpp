/*
 * Draws a cursor image into the frame bitmap and takes it out again by writing back the pixels
 * saved from under it. SaveAndDraw and Restore form a pair, and hidden_ tells which of them ran
 * last. A new shape or position first restores the frame, then changes the state, then saves and
 * draws anew; LockArea and UnlockScreen split the same pair around a rectangle. The private
 * helpers take no lock_ themselves and rely on the caller holding it.
 */
#include "deskshare/soft_cursor.h"

#include <algorithm>

namespace torvex {
namespace {

bool Overlap(const DSRect& a, const DSRect& b) {
    // Right and bottom are exclusive, so spans 0 to 10 and 10 to 20 touch without overlapping.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

DSRect Union(const DSRect& a, const DSRect& b) {
    return DSRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

}  // namespace

SoftCursor::SoftCursor(DSFrameBitmap& bitmap, Invalidate invalidate)
    : bitmap_(bitmap), invalidate_(std::move(invalidate)) {}

void SoftCursor::SetShape(int width, int height, int hotspot_x, int hotspot_y,
                          std::vector<FrameColour> colours, std::vector<uint8_t> mask) {
    std::lock_guard lock(lock_);
    const auto pixels = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
    // SaveAndDraw indexes both arrays by the image size without a check, so a shape that does not
    // match is dropped and the previous one stays.
    if (pixels == 0 || colours.size() != pixels || mask.size() != pixels) {
        return;
    }
    if (set_ && !hidden_) {
        // Must come before SaveAndDraw refills saved_, or the old image would be saved as part of
        // the frame.
        Restore();
    }
    width_ = width;
    height_ = height;
    hotspot_x_ = std::clamp(hotspot_x, 0, width - 1);
    hotspot_y_ = std::clamp(hotspot_y, 0, height - 1);
    colours_ = std::move(colours);
    mask_ = std::move(mask);
    SaveAndDraw();
    lock_valid_ = false;
    set_ = true;
}

void SoftCursor::LockArea(int x, int y, int width, int height) {
    std::lock_guard lock(lock_);
    if (!set_) {
        return;
    }
    const DSRect area = DSRect::FromSize(x, y, width, height);
    lock_rect_ = lock_valid_ ? Union(lock_rect_, area) : area;
    lock_valid_ = true;
    if (!hidden_ && MeetsLock()) {
        Restore();
    }
}

void SoftCursor::UnlockScreen() {
    std::lock_guard lock(lock_);
    if (!set_) {
        return;
    }
    if (hidden_) {
        SaveAndDraw();
    }
    lock_valid_ = false;
}

void SoftCursor::Move(int x, int y) {
    std::lock_guard lock(lock_);
    if (set_ && !hidden_) {
        Restore();
    }
    x_ = x;
    y_ = y;
    // A move into the locked area leaves the image out; UnlockScreen then draws it at the new
    // position.
    if (set_ && !(lock_valid_ && MeetsLock())) {
        SaveAndDraw();
    }
}

void SoftCursor::Free() {
    std::lock_guard lock(lock_);
    if (!set_) {
        return;
    }
    if (!hidden_) {
        Restore();
    }
    colours_ = {};
    mask_ = {};
    saved_ = {};
    set_ = false;
}

bool SoftCursor::IsSet() const {
    std::lock_guard lock(lock_);
    return set_;
}

bool SoftCursor::IsShown() const {
    std::lock_guard lock(lock_);
    return set_ && !hidden_;
}

DSRect SoftCursor::Area() const {
    return DSRect::FromSize(x_ - hotspot_x_, y_ - hotspot_y_, width_, height_);
}

bool SoftCursor::MeetsLock() const {
    return Overlap(Area(), lock_rect_);
}

// Only the part inside the frame is saved and drawn.
void SoftCursor::SaveAndDraw() {
    const DSRect area = Area();
    {
        std::lock_guard bitmap_lock(bitmap_.Lock());
        saved_rect_ = area.Intersect(bitmap_.Bounds());
        saved_.clear();
        for (int y = saved_rect_.top; y < saved_rect_.bottom; ++y) {
            for (int x = saved_rect_.left; x < saved_rect_.right; ++x) {
                // Saved even where the mask is 0, since Restore writes back whole rows.
                saved_.push_back(bitmap_.Pixel(x, y));
                // Indexes the unclipped image: with area.left at -3, frame column 0 shows image
                // column 3.
                const std::size_t at =
                    static_cast<std::size_t>(y - area.top) * width_ + (x - area.left);
                if (mask_[at] != 0) {
                    bitmap_.SetPixel(x, y, colours_[at]);
                }
            }
        }
    }
    hidden_ = false;
    if (invalidate_ && !saved_rect_.IsEmpty()) {
        // Called with the bitmap's lock released but lock_ still held, so the callback must not
        // call back into this object.
        invalidate_(saved_rect_);
    }
}

void SoftCursor::Restore() {
    {
        std::lock_guard bitmap_lock(bitmap_.Lock());
        for (int y = saved_rect_.top; y < saved_rect_.bottom; ++y) {
            bitmap_.SetRow(
                saved_rect_.left, y,
                &saved_[static_cast<std::size_t>(y - saved_rect_.top) * saved_rect_.Width()],
                saved_rect_.Width());
        }
    }
    hidden_ = true;
    if (invalidate_ && !saved_rect_.IsEmpty()) {
        invalidate_(saved_rect_);
    }
}

}  // namespace torvex
