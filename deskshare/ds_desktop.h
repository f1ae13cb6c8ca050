#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deskshare/ds_rect.h"
#include "deskshare/pixel_format.h"
#include "deskshare/pixel_translation.h"

namespace torvex {

// The captured screen's layout, which every frame store copies.
struct DSFrameFormat {
    uint16_t width = 0;
    uint16_t height = 0;
    PixelFormat format;

    std::size_t FrameSize() const {
        return static_cast<std::size_t>(format.BytesPerPixel()) * width * height;
    }
};

// A cursor as the platform hands it over. The mask has 1 bit per pixel, bit 7 first, rows of
// MaskRowBytes(); 1 in its AND part means the screen shows through. A monochrome cursor's mask
// holds the AND part above the XOR part (1 inverts the screen where the AND part kept it); a
// colour cursor has only the AND part and a 0x00RRGGBB colour per pixel, top row first.
struct DSCursorImage {
    int hotspot_x = 0;
    int hotspot_y = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> colours;  // empty for a monochrome cursor

    bool IsColour() const { return !colours.empty(); }
    // Mask rows are padded to whole 16-bit words, as the platform's bitmaps are.
    int MaskRowBytes() const { return (width + 15) / 16 * 2; }
    int MaskHeight() const { return IsColour() ? height : height * 2; }
};

// Names a cursor the desktop knows; 0 is none.
using DSCursorHandle = uint32_t;

// TODO(scaffold): the screen server's desktop. Its own issue (capture through the platform's
// desktop, change notices, the desktop thread) replaces this. Here the "screen" is an image in
// memory that tests paint, and capture copies from it; with a bitmap of its own the frame
// stores share that bitmap, as they share the captured bitmap's bits.
class DSDesktop {
public:
    DSDesktop(const DSFrameFormat& format, bool with_bits);
    virtual ~DSDesktop() = default;

    DSDesktop(const DSDesktop&) = delete;
    DSDesktop& operator=(const DSDesktop&) = delete;

    const DSFrameFormat& GetFrameFormat() const { return format_; }
    std::size_t FrameSize() const { return format_.FrameSize(); }
    // The captured bitmap's bits, or null when captures go to each frame store's own block.
    uint8_t* Bits() { return bits_.empty() ? nullptr : bits_.data(); }
    const ScreenPalette& Palette() const { return palette_; }

    // Captures rect of the screen into destination, a frame in the frame format.
    void CaptureRect(const DSRect& rect, uint8_t* destination);

    // The cursor the screen shows now, and the platform's cursor behind a handle (null when the
    // handle names none).
    DSCursorHandle CurrentCursor() const { return current_cursor_; }
    const DSCursorImage* CursorImage(DSCursorHandle cursor) const;
    // Draws the current cursor into the captured bitmap at the pointer, then copies the area
    // into destination; GetCursorRect() is then where it went, clipped to the frame.
    void DrawCursor(uint8_t* destination);
    DSRect GetCursorRect() const { return cursor_rect_; }
    // Renders the cursor's colours in the frame format, rows padded to 4 bytes, into the
    // zeroed destination of width x height x 4 bytes; false when it cannot.
    bool GetCursorImage(uint8_t* destination, DSCursorHandle cursor, int width, int height);

    // What the platform reports, set by tests: a cursor made known, the cursor shown (0 for
    // none), where the pointer is.
    DSCursorHandle AddCursor(DSCursorImage image);
    void SetCurrentCursor(DSCursorHandle cursor) { current_cursor_ = cursor; }
    void SetPointer(int x, int y);

    // What the screen shows, in the frame format; tests paint it.
    std::vector<uint8_t>& Screen() { return screen_; }
    // A re-initialised desktop: new bits, as after a display change.
    void Rebuild();

private:
    void CopyRows(const DSRect& rect, const uint8_t* from, uint8_t* to) const;
    void DrawCursorPixel(uint8_t* frame, const DSCursorImage& cursor, int x, int y, int frame_x,
                         int frame_y) const;

    DSFrameFormat format_;
    ScreenPalette palette_{};
    std::vector<uint8_t> screen_;
    std::vector<uint8_t> bits_;
    std::vector<DSCursorImage> cursors_;
    DSCursorHandle current_cursor_ = 0;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
    DSRect cursor_rect_;
};

}  // namespace torvex
