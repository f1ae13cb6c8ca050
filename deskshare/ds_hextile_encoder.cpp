#include "deskshare/ds_hextile_encoder.h"

#include <algorithm>

#include "deskshare/rfb_constants.h"
#include "deskshare/tile_coder.h"

namespace torvex {
namespace {

constexpr int kTile = 16;

}  // namespace

// A tile with sub-rectangles takes at most its raw size plus the subencoding byte, a
// background and a foreground.
std::size_t DSHextileEncoder::RequiredBufferSize(int width, int height) const {
    const std::size_t tiles = static_cast<std::size_t>(width / kTile + 1) * (height / kTile + 1);
    return DSEncoder::RequiredBufferSize(width, height) + tiles * (1 + 2 * OutBytes());
}

std::size_t DSHextileEncoder::EncodeRectInBuffer(const uint8_t* source, std::span<uint8_t> dest,
                                                 const DSRect& rect) {
    if (!CanEncode() || RequiredBufferSize(rect.Width(), rect.Height()) > dest.size()) {
        return DSEncoder::EncodeRectInBuffer(source, dest, rect);
    }
    WriteHeader(dest.data(), rect, ENC_HEXTILE);
    std::size_t size = 0;
    switch (OutputFormat().bits_per_pixel) {
        case 8:
            size = EncodeTiles<uint8_t>(source, dest.data() + kRectHeaderSize, rect);
            break;
        case 16:
            size = EncodeTiles<uint16_t>(source, dest.data() + kRectHeaderSize, rect);
            break;
        default:
            size = EncodeTiles<uint32_t>(source, dest.data() + kRectHeaderSize, rect);
            break;
    }
    CountRect(rect, kRectHeaderSize, size);
    return size + kRectHeaderSize;
}

template <typename T>
std::size_t DSHextileEncoder::EncodeTiles(const uint8_t* source, uint8_t* dest,
                                          const DSRect& rect) {
    T tile[kTile * kTile];
    T last_background{};
    T last_foreground{};
    bool background_known = false;
    bool foreground_known = false;
    std::size_t p = 0;
    for (int ty = rect.top; ty < rect.bottom; ty += kTile) {
        for (int tx = rect.left; tx < rect.right; tx += kTile) {
            const DSRect t{tx, ty, std::min(tx + kTile, rect.right),
                           std::min(ty + kTile, rect.bottom)};
            const int w = t.Width();
            const int h = t.Height();
            Translate(source, reinterpret_cast<uint8_t*>(tile), t);
            const TileColours<T> colours = AnalyseTileColours(tile, w * h);
            uint8_t subencoding = 0;
            std::size_t q = p + 1;
            if (!background_known || colours.background != last_background) {
                subencoding |= 2;
                StorePixel(dest + q, colours.background);
                q += sizeof(T);
                last_background = colours.background;
                background_known = true;
            }
            if (colours.kind != TileClass::kSolid) {
                subencoding |= 8;
                const bool two_colour = colours.kind == TileClass::kTwoColour;
                if (!two_colour) {
                    subencoding |= 16;
                    foreground_known = false;
                } else if (!foreground_known || colours.foreground != last_foreground) {
                    subencoding |= 4;
                    StorePixel(dest + q, colours.foreground);
                    q += sizeof(T);
                    last_foreground = colours.foreground;
                    foreground_known = true;
                }
                const int n =
                    EncodeTileSubrects(tile, dest + q, w, h, colours.background, two_colour);
                if (n == 0) {
                    subencoding = 1;
                    background_known = false;
                    foreground_known = false;
                    q = p + 1;
                    Translate(source, dest + q, t);
                    q += static_cast<std::size_t>(w) * h * sizeof(T);
                } else {
                    q += n;
                }
            }
            dest[p] = subencoding;
            p = q;
        }
    }
    return p;
}

}  // namespace torvex
