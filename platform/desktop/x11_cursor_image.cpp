/*
 * Turns premultiplied 32-bit pixels into a bit mask, with a colour array beside it when the
 * picture needs one. CursorFromArgb settles on one of the two forms first, then walks the picture
 * once, marking the mask through SetBit and taking colours from Unpremultiplied.
 */
#include "platform/desktop/x11_cursor_image.h"

#include <algorithm>

namespace torvex::platform {
namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The leftmost pixel is a byte's highest bit: x = 10 sets 0x20 in the row's second byte.
void SetBit(CursorImage& cursor, int row, int x) {
    cursor.mask[static_cast<std::size_t>(row) * cursor.MaskRowBytes() + x / 8] |=
        static_cast<uint8_t>(0x80 >> (x % 8));
}

// The colour without the alpha it was multiplied by.
uint32_t Unpremultiplied(uint32_t pixel) {
    const uint32_t alpha = pixel >> 24;
    if (alpha == 0) {
        return 0;
    }
    // Rounds down: 64 under alpha 128 gives 64 * 255 / 128 = 127. The cap at 255 keeps a component
    // larger than its alpha out of its neighbour's bits.
    const auto component = [&](int shift) {
        return std::min<uint32_t>(255, ((pixel >> shift) & 255) * 255 / alpha) << shift;
    };
    return component(16) | component(8) | component(0);
}

}  // namespace

CursorImage CursorFromArgb(const std::vector<uint32_t>& argb, int width, int height, int hotspot_x,
                           int hotspot_y) {
    CursorImage cursor;
    cursor.width = width;
    cursor.height = height;
    cursor.hotspot_x = hotspot_x;
    cursor.hotspot_y = hotspot_y;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (width <= 0 || height <= 0 || argb.size() < pixels) {
        return CursorImage{};
    }
    // One grey or half-transparent pixel is enough to make it a colour cursor.
    const bool monochrome = std::all_of(argb.begin(), argb.begin() + pixels, [](uint32_t pixel) {
        return (pixel >> 24) == 0 || pixel == kBlack || pixel == kWhite;
    });
    if (!monochrome) {
        cursor.colours.resize(pixels);
    }
    cursor.mask.assign(static_cast<std::size_t>(cursor.MaskRowBytes()) * cursor.MaskHeight(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = argb[static_cast<std::size_t>(y) * width + x];
            if (monochrome) {
                // AND part: the screen shows through; XOR part: white.
                if ((pixel >> 24) == 0) {
                    SetBit(cursor, y, x);
                } else if (pixel == kWhite) {
                    // The XOR rows follow the AND rows, so they start at row height.
                    SetBit(cursor, height + y, x);
                }
                continue;
            }
            if ((pixel >> 24) < 128) {
                SetBit(cursor, y, x);
            }
            cursor.colours[static_cast<std::size_t>(y) * width + x] = Unpremultiplied(pixel);
        }
    }
    return cursor;
}

}  // namespace torvex::platform
