#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torvex {

// The tile classification and sub-rectangle search shared by Hextile, ZlibHex, RRE and CoRRE.
// Pixels are translated client pixels of type T (1, 2 or 4 bytes), rows packed.

enum class TileClass { kSolid, kTwoColour, kMultiColour };

template <typename T>
struct TileColours {
    TileClass kind = TileClass::kSolid;
    T background{};
    T foreground{};
};

template <typename T>
T LoadPixel(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T>
void StorePixel(uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

// Counts the first two colours up to a third one; the more frequent is the background, a tie
// going to the second colour met.
template <typename T>
TileColours<T> AnalyseTileColours(const T* pixels, int count) {
    TileColours<T> result;
    const T c1 = pixels[0];
    T c2{};
    int count1 = 0;
    int count2 = 0;
    for (int i = 0; i < count; ++i) {
        if (pixels[i] == c1) {
            ++count1;
        } else if (result.kind == TileClass::kSolid) {
            result.kind = TileClass::kTwoColour;
            c2 = pixels[i];
            ++count2;
        } else if (pixels[i] == c2) {
            ++count2;
        } else {
            result.kind = TileClass::kMultiColour;
            break;
        }
    }
    result.background = count1 > count2 ? c1 : c2;
    result.foreground = count1 > count2 ? c2 : c1;
    if (result.kind == TileClass::kSolid) {
        result.background = c1;
    }
    return result;
}

struct SubrectSize {
    int width = 0;
    int height = 0;
};

// The area of colour c starting at (x, y): the horizontal-first candidate when it is strictly
// larger than the vertical-first one.
template <typename T>
SubrectSize FindSubrect(const T* pixels, int width, int height, int x, int y, T c) {
    auto at = [&](int i, int j) { return pixels[static_cast<std::size_t>(j) * width + i]; };
    // Where the run of c from x in row j ends, looked for no further than limit.
    auto run_end = [&](int j, int limit) {
        int i = x;
        while (i < limit && at(i + 1, j) == c) {
            ++i;
        }
        return i;
    };
    const int first_end = run_end(y, width - 1);
    int vertical_width = first_end - x + 1;
    int vertical_height = 1;
    int horizontal_height = 1;
    bool horizontal_open = true;
    // The first row is known; no later row's run counts beyond the narrowest so far, which is
    // the first row's while the horizontal candidate grows.
    for (int j = y + 1; j < height && at(x, j) == c; ++j) {
        const int end = run_end(j, x + vertical_width - 1);
        if (horizontal_open && end >= first_end) {
            ++horizontal_height;
        } else {
            horizontal_open = false;
        }
        if (end - x + 1 < vertical_width) {
            vertical_width = end - x + 1;
        }
        ++vertical_height;
    }
    const int horizontal_width = first_end - x + 1;
    if (horizontal_width * horizontal_height > vertical_width * vertical_height) {
        return {horizontal_width, horizontal_height};
    }
    return {vertical_width, vertical_height};
}

template <typename T>
void PaintSubrect(T* pixels, int width, int x, int y, SubrectSize size, T colour) {
    for (int j = y; j < y + size.height; ++j) {
        for (int i = x; i < x + size.width; ++i) {
            pixels[static_cast<std::size_t>(j) * width + i] = colour;
        }
    }
}

// Whether more than limit pixels start an area of their own. A pixel other than the background
// that differs from its left and its upper neighbour (or lies on that edge) is the top left
// corner of a sub-rectangle of its own, since no one-coloured area that holds it reaches further
// left or up. Counts row by row, and stops once the answer is known.
template <typename T>
bool MoreCornersThan(const T* tile, int width, int height, T background, int limit) {
    int corners = 0;
    for (int y = 0; y < height; ++y) {
        const T* row = tile + static_cast<std::size_t>(y) * width;
        const bool top = y == 0;
        // Without branches: in a picture each test goes either way by chance.
        corners += (row[0] != background) & (top || row[-width] != row[0]);
        for (int x = 1; x < width; ++x) {
            const T c = row[x];
            corners += (c != background) & (row[x - 1] != c) & (top || row[x - width] != c);
        }
        if (corners > limit) {
            return true;
        }
        if (corners + (height - 1 - y) * width <= limit) {
            return false;
        }
    }
    return false;
}

// Writes the count byte and the sub-rectangles of a 16 x 16 (or smaller) tile at out and
// returns the bytes written, or 0 when they would exceed the tile's raw size. Found areas are
// painted with the background.
template <typename T>
int EncodeTileSubrects(T* tile, uint8_t* out, int width, int height, T background,
                       bool two_colour) {
    const int raw_size = width * height * static_cast<int>(sizeof(T));
    const int entry_size = 2 + (two_colour ? 0 : static_cast<int>(sizeof(T)));
    // A tile of many small areas, as a picture's, is known to go raw without the search: the
    // count byte and more than this many entries outgrow it.
    if (MoreCornersThan(tile, width, height, background, (raw_size - 1) / entry_size)) {
        return 0;
    }
    int p = 1;
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const T c = tile[y * width + x];
            if (c == background) {
                continue;
            }
            const SubrectSize size = FindSubrect(tile, width, height, x, y, c);
            if (p + entry_size > raw_size) {
                return 0;
            }
            if (!two_colour) {
                StorePixel(out + p, c);
                p += sizeof(T);
            }
            out[p++] = static_cast<uint8_t>((x << 4) | y);
            out[p++] = static_cast<uint8_t>(((size.width - 1) << 4) | (size.height - 1));
            ++count;
            PaintSubrect(tile, width, x, y, size, background);
            // The rest of the area's first row is background now.
            x += size.width - 1;
        }
    }
    out[0] = static_cast<uint8_t>(count);
    return p;
}

}  // namespace torvex
