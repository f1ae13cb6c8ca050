#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torvex::platform {

// A picture of 24-bit colours, 0xRRGGBB per pixel, rows from the top.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    // A picture of that size filled with the colour; empty for a size that is not positive.
    static Bitmap Filled(int width, int height, uint32_t color);

    uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void Set(int x, int y, uint32_t color) {
        pixels[static_cast<std::size_t>(y) * width + x] = color;
    }
    bool Empty() const { return pixels.empty(); }

    bool operator==(const Bitmap&) const = default;
};

// Copies the source's width x height pixels from (source_x, source_y) onto target at
// (target_x, target_y), leaving out every pixel of the transparent colour. Parts that lie outside
// either picture are left out too.
void DrawTransparent(Bitmap& target, int target_x, int target_y, const Bitmap& source, int source_x,
                     int source_y, int width, int height, uint32_t transparent);

// A device-independent bitmap: a 40-byte information header and the pixel rows, as pictures
// travel in RTF documents. Written with 24 bits per pixel, rows from the bottom, each padded to
// four bytes.
std::vector<uint8_t> EncodeDib(const Bitmap& bitmap);

// Reads an uncompressed DIB of 24 or 32 bits per pixel, rows from the bottom or (negative
// height) from the top. None when the header is not such a one, when the picture has more than
// max_pixels pixels or a side above 32767, or when the rows are not all there.
std::optional<Bitmap> DecodeDib(std::span<const uint8_t> dib, std::size_t max_pixels);

// The same from a ".bmp" file's bytes: "BM", the file header, then a DIB whose rows begin at the
// offset that header gives.
std::optional<Bitmap> DecodeBmpFile(std::span<const uint8_t> file, std::size_t max_pixels);

}  // namespace torvex::platform
