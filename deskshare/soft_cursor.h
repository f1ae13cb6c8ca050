#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "deskshare/ds_frame_bitmap.h"
#include "deskshare/ds_rect.h"
#include "deskshare/frame_colour.h"

namespace torvex {

// The viewer's drawn copy of the shared screen's cursor. The image is drawn into the frame
// bitmap at the pointer, with the pixels under it saved so that it can be taken out again. While
// the update reader draws a rectangle the cursor meets, the image is out of the frame, so that
// neither the decoder's pixels end up under a stale save nor the image is copied along.
//
// The reader thread (shapes, positions, locks around rectangles) and the window thread (local
// pointer moves) share it: its own lock is always taken before the bitmap's.
class SoftCursor {
public:
    using Invalidate = std::function<void(const DSRect&)>;

    // invalidate, when given, is told every area of the frame the cursor changed.
    explicit SoftCursor(DSFrameBitmap& bitmap, Invalidate invalidate = {});

    SoftCursor(const SoftCursor&) = delete;
    SoftCursor& operator=(const SoftCursor&) = delete;

    // Replaces the image (width x height colours and a mask byte per pixel, 1 = drawn) and draws
    // it at the current position. The hotspot is kept inside the image.
    void SetShape(int width, int height, int hotspot_x, int hotspot_y,
                  std::vector<FrameColour> colours, std::vector<uint8_t> mask);
    // Before a rectangle is drawn: takes the image out of the frame when it meets the area.
    // Areas locked before the next unlock add up.
    void LockArea(int x, int y, int width, int height);
    // After the rectangle: puts the image back.
    void UnlockScreen();
    // The pointer's new position in frame coordinates.
    void Move(int x, int y);
    // Takes the image out of the frame and drops it.
    void Free();

    bool IsSet() const;
    bool IsShown() const;

private:
    DSRect Area() const;  // where the image lies, unclipped
    bool MeetsLock() const;
    void SaveAndDraw();
    void Restore();

    DSFrameBitmap& bitmap_;
    Invalidate invalidate_;
    mutable std::mutex lock_;
    bool set_ = false;
    std::vector<FrameColour> colours_;
    std::vector<uint8_t> mask_;
    int width_ = 0;
    int height_ = 0;
    int hotspot_x_ = 0;
    int hotspot_y_ = 0;
    int x_ = 0;
    int y_ = 0;
    DSRect lock_rect_;
    bool lock_valid_ = false;
    bool hidden_ = true;
    // The frame under the visible part of the image, and where that part lies.
    std::vector<FrameColour> saved_;
    DSRect saved_rect_;
};

}  // namespace torvex
