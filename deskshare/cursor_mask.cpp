/*
 * Converts a cursor's mask into inverted, tightly packed rows, where a set bit marks a pixel to
 * draw. With a colour image there is one plane; without one, the mask holds two planes of the
 * given height, one above the other. Pixels that would invert the screen are turned into plain
 * drawn ones.
 */
#include "deskshare/cursor_mask.h"

#include <algorithm>
#include <cstring>

namespace torvex {

std::vector<uint8_t> ConvertCursorMask(const uint8_t* mask, CursorColourImage colour, int width,
                                       int height, int mask_row_bytes) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    const int rows = colour.pixels ? height : height * 2;
    std::vector<uint8_t> out(row_bytes * rows);
    for (int y = 0; y < rows; ++y) {
        for (std::size_t i = 0; i < row_bytes; ++i) {
            out[y * row_bytes + i] = static_cast<uint8_t>(~mask[y * mask_row_bytes + i]);
        }
    }
    if (colour.pixels) {
        const std::size_t colour_row =
            (static_cast<std::size_t>(width) * colour.bytes_per_pixel + 3) / 4 * 4;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t& bits = out[y * row_bytes + x / 8];
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
                uint8_t* pixel = colour.pixels + y * colour_row +
                                 static_cast<std::size_t>(x) * colour.bytes_per_pixel;
                const bool black = std::all_of(pixel, pixel + colour.bytes_per_pixel,
                                               [](auto b) { return b == 0; });
                // An undrawn pixel with colour would invert the screen, so it becomes drawn and
                // black, in the caller's own buffer.
                if (!(bits & bit) && !black) {
                    bits |= bit;
                    std::memset(pixel, 0, colour.bytes_per_pixel);
                }
            }
        }
    } else {
        uint8_t* visible = out.data();
        uint8_t* source = out.data() + row_bytes * height;
        for (std::size_t i = 0; i < row_bytes * height; ++i) {
            // Finds pixels clear in both planes, which were set in both before the inversion, and
            // sets both bits.
            const uint8_t inverting = static_cast<uint8_t>(~(source[i] | visible[i]));
            visible[i] |= inverting;
            source[i] |= inverting;
        }
    }
    // Bits past the width are padding.
    if (width % 8 != 0) {
        // Width 10 gives 0x3F, so the second byte of a row keeps only its top two bits.
        const auto padding = static_cast<uint8_t>(0xFF >> (width % 8));
        for (std::size_t i = row_bytes - 1; i < out.size(); i += row_bytes) {
            out[i] &= static_cast<uint8_t>(~padding);
        }
    }
    return out;
}

}  // namespace torvex
