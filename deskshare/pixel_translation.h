#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deskshare/pixel_format.h"

namespace torvex {

// One colour of an 8-bit screen's palette.
struct PaletteColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
using ScreenPalette = std::array<PaletteColour, 256>;

// Lookup table of output pixels (or of their red, green and blue parts), already in the output's
// byte order, built once per pair of formats.
using TranslateTable = std::vector<uint8_t>;

// Fills the table for (input, output); false when it cannot be made. The palette is read only by
// the colour-map builders.
using TableBuilder = bool (*)(TranslateTable& table, const PixelFormat& in, const PixelFormat& out,
                              const ScreenPalette& palette);

// Reads width input pixels from each of height source rows (source_stride bytes apart, host
// order) and writes the output pixels to dest in rows without padding.
using TranslateFunction = void (*)(const TranslateTable& table, const PixelFormat& in,
                                   const PixelFormat& out, const uint8_t* source, uint8_t* dest,
                                   std::size_t source_stride, int width, int height);

// Sizes index the routines as 0, 1, 2 for 8, 16 and 32 bits per pixel.
int PixelSizeIndex(int bits_per_pixel);

// A table indexed by the whole input pixel: for true-colour input of 8 or 16 bits.
TableBuilder TrueColourTableBuilder(int out_size);
// A table indexed by the palette index of an 8-bit colour-map input.
TableBuilder ColourMapTableBuilder(int out_size);
// Three small tables for red, green and blue, for true-colour input of any size.
TableBuilder RgbTableBuilder(int out_size);

TranslateFunction SingleTableTranslator(int in_size, int out_size);
TranslateFunction RgbTableTranslator(int in_size, int out_size);
// Used when input and output pixels are the same bytes.
void CopyPixels(const TranslateTable& table, const PixelFormat& in, const PixelFormat& out,
                const uint8_t* source, uint8_t* dest, std::size_t source_stride, int width,
                int height);

}  // namespace torvex
