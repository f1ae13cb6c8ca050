#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvex {

// A cursor's colour image as the platform renders it: pixels of bytes_per_pixel bytes, rows
// padded to 4 bytes. A pixel whose bytes are all 0 is black.
struct CursorColourImage {
    uint8_t* pixels = nullptr;
    int bytes_per_pixel = 0;
};

// Turns the platform's cursor mask into the bitmaps a cursor-shape rectangle carries: rows of
// (width + 7) / 8 bytes, bit 7 first, 1 meaning opaque.
//
// With a colour image, height rows of the AND mask become the visibility mask; pixels the mask
// lets the screen show through but that would invert it are made opaque black. Without one,
// the mask holds the AND part above the XOR part (2 x height rows) and the result is the
// visibility mask followed by the source bitmap (1 = the foreground), inverting pixels again
// opaque black. The mask's rows are mask_row_bytes apart.
std::vector<uint8_t> ConvertCursorMask(const uint8_t* mask, CursorColourImage colour, int width,
                                       int height, int mask_row_bytes);

}  // namespace torvex
