#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "deskshare/rfb_wire.h"
#include "deskshare/tile_coder.h"

namespace torvex {

// RRE's background: at 8 bits the most frequent value (the first to reach the final maximum),
// at 16 and 32 bits simply the top-left pixel.
template <typename T>
T FindRREBackground(const T* pixels, std::size_t count) {
    if constexpr (sizeof(T) == 1) {
        std::array<std::size_t, 256> counts{};
        T best = pixels[0];
        std::size_t best_count = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (++counts[pixels[i]] > best_count) {
                best_count = counts[pixels[i]];
                best = pixels[i];
            }
        }
        return best;
    } else {
        return pixels[0];
    }
}

// Writes the background and then the sub-rectangles of RRE (compact = false: u16 coordinates)
// or CoRRE (one-byte coordinates) at out; the count, or -1 when the data would not be smaller
// than the raw pixels or would pass limit bytes. The pixels are painted over.
template <typename T>
long CodeRRESubrects(T* pixels, int width, int height, uint8_t* out, std::size_t limit,
                     bool compact) {
    const std::size_t raw_size = static_cast<std::size_t>(width) * height * sizeof(T);
    const std::size_t entry_size = sizeof(T) + (compact ? 4 : 8);
    if (sizeof(T) > limit) {
        return -1;
    }
    const T background = FindRREBackground(pixels, static_cast<std::size_t>(width) * height);
    StorePixel(out, background);
    std::size_t p = sizeof(T);
    long count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const T c = pixels[static_cast<std::size_t>(y) * width + x];
            if (c == background) {
                continue;
            }
            const SubrectSize size = FindSubrect(pixels, width, height, x, y, c);
            if (p + entry_size > raw_size || p + entry_size > limit) {
                return -1;
            }
            StorePixel(out + p, c);
            p += sizeof(T);
            if (compact) {
                out[p] = static_cast<uint8_t>(x);
                out[p + 1] = static_cast<uint8_t>(y);
                out[p + 2] = static_cast<uint8_t>(size.width);
                out[p + 3] = static_cast<uint8_t>(size.height);
            } else {
                PutU16(out + p, static_cast<uint32_t>(x));
                PutU16(out + p + 2, static_cast<uint32_t>(y));
                PutU16(out + p + 4, static_cast<uint32_t>(size.width));
                PutU16(out + p + 6, static_cast<uint32_t>(size.height));
            }
            p += compact ? 4 : 8;
            ++count;
            PaintSubrect(pixels, width, x, y, size, background);
            // The rest of the area's first row is background now.
            x += size.width - 1;
        }
    }
    return count;
}

}  // namespace torvex
