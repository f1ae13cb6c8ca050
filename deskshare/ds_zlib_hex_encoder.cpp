/*
 * Codes a rectangle as tiles of up to 16 x 16 pixels, each a plain background, subrectangles or
 * raw pixels, and deflates the larger ones. EncodeRect sends the rectangle header and picks the
 * pixel type; EncodeTiles builds tiles in dest, writes them out as they pile up and leaves the
 * rest there for the caller to send. Colours carry over from tile to tile and the deflate streams
 * from rectangle to rectangle, so output must be sent in the order it is coded.
 */
#include "deskshare/ds_zlib_hex_encoder.h"

#include <algorithm>

#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"
#include "deskshare/tile_coder.h"

namespace torvex {
namespace {

constexpr int kTile = 16;
constexpr std::size_t kFlushAfter = 1400;
// Raw tiles up to this size go as they are; a tile body up to this size stays uncompressed.
constexpr std::size_t kLargestPlainRaw = 17;
constexpr std::size_t kLargestPlainBody = 34;

constexpr uint8_t kRaw = 1;
constexpr uint8_t kBackground = 2;
constexpr uint8_t kForeground = 4;
constexpr uint8_t kAnySubrects = 8;
constexpr uint8_t kColouredSubrects = 16;
constexpr uint8_t kCompressedRaw = 32;
constexpr uint8_t kCompressedBody = 64;

}  // namespace

std::size_t DSZlibHexEncoder::RequiredBufferSize(int width, int height) const {
    const std::size_t raw = DSEncoder::RequiredBufferSize(width, height);
    const std::size_t tiles = static_cast<std::size_t>(width / kTile + 1) * (height / kTile + 1);
    return raw + raw / 100 + (OutBytes() * 3 + 2) * tiles + 8;
}

long DSZlibHexEncoder::ZlibCompress(const uint8_t* input, uint8_t* output, std::size_t length,
                                    DeflateStream& stream) {
    // A level is taken only when the stream starts; a changed one does not reach a stream that is
    // already active.
    if (!stream.IsActive() && !stream.Start(CompressLevel(), false)) {
        return -1;
    }
    return stream.Compress({input, length}, {output, 2 * length});
}

std::size_t DSZlibHexEncoder::EncodeRect(const uint8_t* source, DSOutStream& connection,
                                         std::span<uint8_t> dest, const DSRect& rect) {
    if (!CanEncode() || dest.size() < kRectHeaderSize) {
        return 0;
    }
    WriteHeader(dest.data(), rect, ENC_ZLIBHEX);
    // The header goes out at once, so dest holds nothing but tiles and can be refilled from its
    // start.
    connection.Write(dest.data(), kRectHeaderSize);
    std::size_t size = 0;
    switch (OutputFormat().bits_per_pixel) {
        case 8:
            size = EncodeTiles<uint8_t>(source, dest, connection, rect);
            break;
        case 16:
            size = EncodeTiles<uint16_t>(source, dest, connection, rect);
            break;
        default:
            size = EncodeTiles<uint32_t>(source, dest, connection, rect);
            break;
    }
    return size;
}

template <typename T>
std::size_t DSZlibHexEncoder::EncodeTiles(const uint8_t* source, std::span<uint8_t> dest,
                                          DSOutStream& connection, const DSRect& rect) {
    T tile[kTile * kTile];
    // Holds either raw pixels to be deflated into out or the deflated form of a body that stands
    // in out. At 32 bits it has 2 x (1024 + 8 + 1) + 16 = 2082 bytes.
    uint8_t scratch[2 * (kTile * kTile * sizeof(T) + 2 * sizeof(T) + 1) + 16];
    T last_background{};
    T last_foreground{};
    bool background_known = false;
    bool foreground_known = false;
    std::size_t p = 0;
    uint64_t total = 0;
    for (int ty = rect.top; ty < rect.bottom; ty += kTile) {
        for (int tx = rect.left; tx < rect.right; tx += kTile) {
            const DSRect t{tx, ty, std::min(tx + kTile, rect.right),
                           std::min(ty + kTile, rect.bottom)};
            const int w = t.Width();
            const int h = t.Height();
            const std::size_t raw_size = static_cast<std::size_t>(w) * h * sizeof(T);
            // The most a tile can take: its deflated raw pixels or body, at twice their size.
            const std::size_t worst = 8 + 4 * sizeof(T) + 2 * raw_size;
            if (p + worst > dest.size()) {
                connection.Write(dest.data(), p);
                total += p;
                p = 0;
            }
            uint8_t* out = dest.data() + p;
            Translate(source, reinterpret_cast<uint8_t*>(tile), t);
            const TileColours<T> colours = AnalyseTileColours(tile, w * h);
            uint8_t subencoding = 0;
            // Byte 0 is kept for the subencoding, which is known only once the tile is coded.
            std::size_t q = 1;
            // The background is sent only when it differs from the one the viewer still holds; a
            // solid tile on an unchanged background is the single byte 0.
            if (!background_known || colours.background != last_background) {
                subencoding |= kBackground;
                StorePixel(out + q, colours.background);
                q += sizeof(T);
                last_background = colours.background;
                background_known = true;
            }
            if (colours.kind != TileClass::kSolid) {
                subencoding |= kAnySubrects;
                const bool two_colour = colours.kind == TileClass::kTwoColour;
                if (!two_colour) {
                    subencoding |= kColouredSubrects;
                    // Coloured subrectangles bring their own colours, so the next two-colour tile
                    // must name its foreground again.
                    foreground_known = false;
                } else if (!foreground_known || colours.foreground != last_foreground) {
                    subencoding |= kForeground;
                    StorePixel(out + q, colours.foreground);
                    q += sizeof(T);
                    last_foreground = colours.foreground;
                    foreground_known = true;
                }
                const int n =
                    EncodeTileSubrects(tile, out + q, w, h, colours.background, two_colour);
                if (n == 0) {
                    // The tile goes raw and leaves no colours to carry over, so the next one
                    // states afresh those it needs. Any colour already placed in out is
                    // overwritten, as q is set anew below.
                    background_known = false;
                    foreground_known = false;
                    Translate(source, scratch, t);
                    // Deflating from scratch into out keeps the raw pixels for the plain copy if
                    // it fails.
                    const long packed = raw_size > kLargestPlainRaw
                                            ? ZlibCompress(scratch, out + 3, raw_size, raw_stream_)
                                            : -1;
                    if (packed >= 0) {
                        subencoding = kCompressedRaw;
                        PutU16(out + 1, static_cast<uint32_t>(packed));
                        q = 3 + static_cast<std::size_t>(packed);
                    } else {
                        // Small, or the deflate failed: no length is ever sent for failed output.
                        subencoding = kRaw;
                        std::copy_n(scratch, raw_size, out + 1);
                        q = 1 + raw_size;
                    }
                } else {
                    q += n;
                    // Only the subrectangles are measured, but the colours before them are
                    // deflated too: n = 40 after a 4-byte background makes body 44. Their flag
                    // bits stay set, so the viewer finds them in the inflated body. The output
                    // goes to scratch, which leaves the plain body in out if the deflate fails.
                    if (static_cast<std::size_t>(n) > kLargestPlainBody) {
                        const std::size_t body = q - 1;
                        const long packed = ZlibCompress(out + 1, scratch, body, body_stream_);
                        // Deflated output is used even when it is no shorter: the stream has moved
                        // on, and the viewer's inflate must follow it.
                        if (packed >= 0) {
                            subencoding |= kCompressedBody;
                            PutU16(out + 1, static_cast<uint32_t>(packed));
                            std::copy_n(scratch, packed, out + 3);
                            q = 3 + static_cast<std::size_t>(packed);
                        }
                    }
                }
            }
            out[0] = subencoding;
            p += q;
        }
        // Tested once per row of tiles, so a piece can be well over 1400 bytes.
        if (p > kFlushAfter) {
            connection.Write(dest.data(), p);
            total += p;
            p = 0;
        }
    }
    CountRect(rect, kRectHeaderSize, total + p);
    return p;
}

}  // namespace torvex
