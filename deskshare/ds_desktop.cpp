/*
 * Captures the screen into a frame and draws the cursor into it, in a pixel format derived from
 * the screen's layout. OpenCapture comes first: it sets the format, palette and shared block that
 * the other methods work from. CaptureRect and DrawCursor write to the shared block, when there is
 * one, and then copy the touched rows to the caller's frame. The mutex is not recursive, so code
 * that holds it reads the fields directly instead of calling the getters.
 */
#include "deskshare/ds_desktop.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace torvex {
namespace {

// Bits run from the high end of each byte: x = 10 is byte 1 of the row, shifted right by 5. A
// position past the end of the mask reads as 0.
bool MaskBit(const platform::CursorImage& cursor, int row, int x) {
    const std::size_t at = static_cast<std::size_t>(row) * cursor.MaskRowBytes() + x / 8;
    return at < cursor.mask.size() && (cursor.mask[at] >> (7 - x % 8)) & 1;
}

// One 0x00RRGGBB colour as a true-colour pixel of the format, in its byte order.
void PutColour(uint8_t* out, const PixelFormat& format, uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 255;
    const uint32_t g = (rgb >> 8) & 255;
    const uint32_t b = rgb & 255;
    // Scales each component from 0..255 to its own maximum, rounding down. With maxima 31, 63, 31
    // and shifts 11, 5, 0, the colour 0xFF8000 gives 31, 31, 0, so 0xFBE0, stored as E0 FB when
    // little-endian.
    const uint32_t pixel = (r * format.red_max / 255) << format.red_shift |
                           (g * format.green_max / 255) << format.green_shift |
                           (b * format.blue_max / 255) << format.blue_shift;
    const int bytes = format.BytesPerPixel();
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (format.big_endian ? bytes - 1 - i : i);
        out[i] = static_cast<uint8_t>(pixel >> shift);
    }
}

// A colour mask gives its component's shift (its trailing zero bits) and maximum.
bool FromMask(uint32_t mask, uint16_t& max, uint8_t& shift) {
    // An empty mask would give a shift of 32, which is undefined for a 32-bit value. A mask of
    // 0xF800 gives shift 11 and maximum 31.
    if (mask == 0) {
        return false;
    }
    shift = static_cast<uint8_t>(std::countr_zero(mask));
    const uint32_t value = mask >> shift;
    if (value > 0xFFFF) {
        return false;
    }
    max = static_cast<uint16_t>(value);
    return true;
}

// The frame format the encoders can serve for the screen's layout: 8 bits with a palette, or
// true colour at 16 or 32 bits with a mask per component.
std::optional<DSFrameFormat> FormatOf(const platform::ScreenLayout& layout) {
    const int bits = layout.bits_per_pixel;
    // The format holds width and height in 16 bits, so a larger screen is refused instead of being
    // cut short by the casts below.
    if (layout.width <= 0 || layout.height <= 0 || layout.width > 0xFFFF ||
        layout.height > 0xFFFF || (bits != 8 && bits != 16 && bits != 32)) {
        return std::nullopt;
    }
    DSFrameFormat format{static_cast<uint16_t>(layout.width), static_cast<uint16_t>(layout.height),
                         PixelFormat{}};
    PixelFormat& pf = format.format;
    pf.bits_per_pixel = static_cast<uint8_t>(bits);
    pf.depth = static_cast<uint8_t>(std::clamp(layout.depth, 1, bits));
    pf.true_colour = layout.true_colour ? 1 : 0;
    if (!layout.true_colour) {
        return bits == 8 ? std::optional(format) : std::nullopt;
    }
    // From here only the masks decide, so true colour at 8 bits passes too if all three are
    // usable.
    if (!FromMask(layout.red_mask, pf.red_max, pf.red_shift) ||
        !FromMask(layout.green_mask, pf.green_max, pf.green_shift) ||
        !FromMask(layout.blue_mask, pf.blue_max, pf.blue_shift)) {
        return std::nullopt;
    }
    return format;
}

}  // namespace

DSDesktop::DSDesktop(platform::Desktop& screen, bool shared_bits)
    : screen_(screen), shared_bits_(shared_bits) {}

bool DSDesktop::OpenCapture() {
    if (!screen_.Open()) {
        return false;
    }
    const platform::ScreenLayout layout = screen_.Layout();
    const std::optional<DSFrameFormat> format = FormatOf(layout);
    if (!format) {
        screen_.Close();
        return false;
    }
    std::lock_guard lock(lock_);
    format_ = *format;
    palette_ = {};
    for (std::size_t i = 0; i < std::min(layout.palette.size(), palette_.size()); ++i) {
        const uint32_t rgb = layout.palette[i];
        palette_[i] = PaletteColour{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                    static_cast<uint8_t>(rgb)};
    }
    cursor_rect_ = {};
    // A new block before the old one goes, so that the frame stores see that it moved.
    std::vector<uint8_t> fresh;
    if (shared_bits_) {
        try {
            fresh.assign(format_.FrameSize(), 0);
        } catch (const std::bad_alloc&) {
            // The frame stores then capture into blocks of their own.
        }
    }
    // The old block is freed when fresh goes out of scope, so pointers that Bits() gave out
    // earlier are dead after this call. If fresh stayed empty, Bits() now returns null.
    bits_.swap(fresh);
    return true;
}

void DSDesktop::CloseCapture() {
    screen_.Close();
}

DSFrameFormat DSDesktop::GetFrameFormat() const {
    std::lock_guard lock(lock_);
    return format_;
}

uint8_t* DSDesktop::Bits() {
    std::lock_guard lock(lock_);
    return bits_.empty() ? nullptr : bits_.data();
}

ScreenPalette DSDesktop::Palette() const {
    std::lock_guard lock(lock_);
    return palette_;
}

void DSDesktop::CaptureRect(const DSRect& rect, uint8_t* destination) {
    std::lock_guard lock(lock_);
    const DSRect clipped = rect.Intersect(DSRect{0, 0, format_.width, format_.height});
    if (clipped.IsEmpty()) {
        return;
    }
    const platform::Rect area{clipped.left, clipped.top, clipped.right, clipped.bottom};
    if (bits_.empty()) {
        screen_.Capture(area, destination);
        return;
    }
    screen_.Capture(area, bits_.data());
    // A caller that passes the shared block itself already has the pixels, and memcpy does not
    // allow a copy onto itself.
    if (destination != bits_.data()) {
        CopyRows(clipped, bits_.data(), destination);
    }
}

platform::CursorHandle DSDesktop::CurrentCursor() {
    return screen_.CurrentCursor();
}

const platform::CursorImage* DSDesktop::CursorImage(platform::CursorHandle cursor) {
    return screen_.Cursor(cursor);
}

DSRect DSDesktop::GetCursorRect() const {
    std::lock_guard lock(lock_);
    return cursor_rect_;
}

void DSDesktop::DrawCursor(uint8_t* destination) {
    const platform::CursorImage* cursor = screen_.Cursor(screen_.CurrentCursor());
    if (cursor == nullptr) {
        return;
    }
    const platform::ScreenPoint pointer = screen_.PointerPosition();
    std::lock_guard lock(lock_);
    // The corner stays unclipped because x - left below must find the cursor's own column: with
    // the pointer at 3 and a hotspot of 5, left is -2, and frame column 0 shows cursor column 2.
    const int left = pointer.x - cursor->hotspot_x;
    const int top = pointer.y - cursor->hotspot_y;
    cursor_rect_ = DSRect::FromSize(left, top, cursor->width, cursor->height)
                       .Intersect(DSRect{0, 0, format_.width, format_.height});
    // In a shared block the cursor's pixels stay until that area is captured again.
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

void DSDesktop::DrawCursorPixel(uint8_t* frame, const platform::CursorImage& cursor, int x, int y,
                                int frame_x, int frame_y) const {
    const int bytes = format_.format.BytesPerPixel();
    uint8_t* pixel = frame + (static_cast<std::size_t>(frame_y) * format_.width + frame_x) * bytes;
    const bool keep = MaskBit(cursor, y, x);
    if (cursor.IsColour()) {
        // PutColour needs the component maxima and shifts, which FormatOf fills in only for true
        // colour, so a palette frame gets no colour cursor.
        if (!keep && format_.format.true_colour) {
            PutColour(pixel, format_.format,
                      cursor.colours[static_cast<std::size_t>(y) * cursor.width + x]);
        }
        return;
    }
    // The mask holds height rows that keep or clear, then height rows that invert. Keep 1 with
    // invert 0 leaves the pixel, 0 with 0 clears its bits, 0 with 1 sets them all, and 1 with 1
    // inverts what the screen shows.
    if (!keep) {
        std::memset(pixel, 0, bytes);
    }
    if (MaskBit(cursor, cursor.height + y, x)) {
        for (int i = 0; i < bytes; ++i) {
            pixel[i] = static_cast<uint8_t>(~pixel[i]);
        }
    }
}

bool DSDesktop::GetCursorImage(uint8_t* destination, platform::CursorHandle handle, int width,
                               int height) {
    const platform::CursorImage* cursor = screen_.Cursor(handle);
    const PixelFormat format = GetFrameFormat().format;
    if (cursor == nullptr || !format.true_colour || width > cursor->width ||
        height > cursor->height) {
        return false;
    }
    const int bytes = format.BytesPerPixel();
    // For example, 5 pixels of 2 bytes take 10 bytes, padded to 12. A pixel has at most 4 bytes,
    // so a padded row fits in the width x 4 bytes cleared for it.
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

void DSDesktop::PostWakeUp() {
    screen_.Wake();
}

void DSDesktop::SetClipboardText(const std::string& text) {
    screen_.SetClipboardText(text);
}

// Both frames share one layout, so one offset serves both: in a frame 100 pixels wide at 4 bytes,
// row 2 from column 10 starts at 840. The caller holds the lock and passes a rectangle already
// clipped to the frame.
void DSDesktop::CopyRows(const DSRect& rect, const uint8_t* from, uint8_t* to) const {
    const std::size_t bytes = format_.format.BytesPerPixel();
    const std::size_t stride = bytes * format_.width;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::size_t at = y * stride + rect.left * bytes;
        std::memcpy(to + at, from + at, rect.Width() * bytes);
    }
}

}  // namespace torvex
