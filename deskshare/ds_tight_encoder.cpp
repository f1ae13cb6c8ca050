/*
 * Turns a screen rectangle into Tight-encoded RFB pieces, choosing for each a solid fill, two
 * colours, a palette, a gradient, JPEG or plain pixels. EncodeRect first cuts out large solid
 * areas if the client accepts an open-ended rectangle count, and EncodeRectSimple splits the rest
 * to the configured limits. EncodeSubrect translates a piece into working_, counts its colours and
 * picks an encoder. The encoders share working_, which several overwrite in place, and header_,
 * which is written to the connection ahead of the data. What stays in dest has to be written by
 * the caller before the next piece is encoded.
 */
#include "deskshare/ds_tight_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "deskshare/jpeg_codec.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/tile_coder.h"

namespace torvex {
namespace {

// One row per level from 0 to 9. A single rectangle may use two rows, because DetectSmoothImage
// and EncodeJpeg look up the JPEG settings by quality level. No number here exceeds 65536, so
// max_area stays within kLargestArea, which sizes the output buffer; a larger area would need that
// constant raised as well.
constexpr TightConfig kConfig[10] = {
    {512, 32, 6, 65536, 0, 0, 0, 0, 0, 0, 4, 5, 10000, 23000},
    {2048, 128, 6, 65536, 1, 1, 1, 0, 0, 0, 8, 10, 8000, 18000},
    {6144, 256, 8, 65536, 3, 3, 2, 0, 0, 0, 24, 15, 6500, 15000},
    {10240, 1024, 12, 65536, 5, 5, 3, 0, 0, 0, 32, 25, 5000, 12000},
    {16384, 2048, 12, 65536, 6, 6, 4, 0, 0, 0, 32, 37, 4000, 10000},
    {32768, 2048, 12, 4096, 7, 7, 5, 4, 150, 380, 32, 50, 3000, 8000},
    // At the usual level the palette streams deflate at 5, not 7: a screen's text and lines
    // then cost 1 % more bytes and take 40 % less time, less than zlib at 6 over the raw pixels.
    {65536, 2048, 16, 4096, 5, 5, 6, 4, 170, 420, 48, 60, 2000, 5000},
    {65536, 2048, 16, 4096, 8, 8, 7, 5, 180, 450, 64, 70, 1000, 2500},
    {65536, 2048, 32, 8192, 9, 9, 8, 6, 190, 475, 64, 75, 500, 1200},
    {65536, 2048, 32, 8192, 9, 9, 9, 6, 200, 500, 96, 80, 200, 500},
};

constexpr int kLargestArea = 65536;
// Below this area EncodeRect skips the search for solid areas. NumCodedRects tests the same limit,
// and the two have to agree on which rectangles get an open-ended count.
constexpr int kMinSplitArea = 4096;
// Equals eight full 16x16 tiles. A smaller solid area is cut out only when it covers all that is
// left of the rectangle.
constexpr int kMinSolidArea = 2048;
constexpr int kSolidTile = 16;
constexpr int kMinSmoothArea = 4096;
// Shorter data goes out without deflate and without a length, since the viewer can work out its
// size from the rectangle.
constexpr std::size_t kMinToCompress = 12;
constexpr uint8_t kFill = 0x80;
constexpr uint8_t kJpeg = 0x90;
// Each kind of data has a deflate stream of its own, whose number also appears in bits 4 and 5 of
// the control byte.
constexpr int kStreamFullColour = 0;
constexpr int kStreamTwoColour = 1;
constexpr int kStreamIndexed = 2;
constexpr int kStreamGradient = 3;

// Reverses the byte order of a pixel: with 2 bytes 0x1234 becomes 0x3412. One-byte pixels come
// back unchanged.
uint32_t Swap(uint32_t value, int bytes) {
    if (bytes == 2) {
        return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
    }
    if (bytes == 4) {
        return __builtin_bswap32(value);
    }
    return value;
}

}  // namespace

const TightConfig& TightConfig::ForLevel(int level) {
    return kConfig[std::clamp(level, 0, 9)];
}

// Sized for the largest piece of any level, so the rectangle's own size does not matter. The
// margin is the one CompressData grants deflate: with 4-byte pixels 262144 + 2621 + 16 = 264781
// bytes.
std::size_t DSTightEncoder::RequiredBufferSize(int, int) const {
    const std::size_t largest = static_cast<std::size_t>(OutBytes()) * kLargestArea;
    return largest + largest / 100 + 16;
}

// Gives 0 when the number is not known beforehand because the search for solid areas decides it.
// Otherwise the split has to match EncodeRectSimple, or the viewer would expect a different number
// of rectangles. With max_width 2048 and max_area 65536, 3000x100 pixels allow 32 rows per piece,
// which makes 2 columns by 4 rows, so 8.
int DSTightEncoder::NumCodedRects(const DSRect& rect) {
    const int w = rect.Width();
    const int h = rect.Height();
    if (LastRectAllowed() && rect.Area() >= kMinSplitArea) {
        return 0;
    }
    const TightConfig& config = Compression();
    if (w <= config.max_width && rect.Area() <= config.max_area) {
        return 1;
    }
    const int rows = config.max_area / std::min(config.max_width, w);
    return ((w - 1) / config.max_width + 1) * ((h - 1) / rows + 1);
}

int DSTightEncoder::TightPixelSize() const {
    return compact24_ ? 3 : OutBytes();
}

// Loads a translated pixel without swapping, so the value keeps the client's byte order. Palette
// and background comparisons use such values as they are; ClientComponents and PutTightPixel allow
// for the order.
uint32_t DSTightEncoder::ClientPixel(const uint8_t* p) const {
    switch (OutBytes()) {
        case 1:
            return p[0];
        case 2:
            return LoadPixel<uint16_t>(p);
        default:
            return LoadPixel<uint32_t>(p);
    }
}

// The pixel as held (client byte order) back to host order, then its three components.
void DSTightEncoder::ClientComponents(uint32_t pixel, uint32_t rgb[3]) const {
    const PixelFormat& out = OutputFormat();
    if ((out.big_endian != 0) != (LocalFormat().big_endian != 0)) {
        pixel = Swap(pixel, OutBytes());
    }
    rgb[0] = (pixel >> out.red_shift) & out.red_max;
    rgb[1] = (pixel >> out.green_shift) & out.green_max;
    rgb[2] = (pixel >> out.blue_shift) & out.blue_max;
}

// Returns the number of bytes written. A compact format goes out as red, green and blue without
// the unused fourth byte; others keep the client's own layout.
std::size_t DSTightEncoder::PutTightPixel(uint8_t* out, uint32_t pixel) const {
    if (compact24_) {
        const PixelFormat& f = OutputFormat();
        const bool swapped = (f.big_endian != 0) != (LocalFormat().big_endian != 0);
        // In a byte-swapped pixel a component moves from shift s to 24 - s: red at shift 16 is
        // found at bit 8, red at shift 0 at bit 24.
        out[0] = static_cast<uint8_t>(pixel >> (swapped ? 24 - f.red_shift : f.red_shift));
        out[1] = static_cast<uint8_t>(pixel >> (swapped ? 24 - f.green_shift : f.green_shift));
        out[2] = static_cast<uint8_t>(pixel >> (swapped ? 24 - f.blue_shift : f.blue_shift));
        return 3;
    }
    switch (OutBytes()) {
        case 1:
            out[0] = static_cast<uint8_t>(pixel);
            return 1;
        case 2:
            StorePixel(out, static_cast<uint16_t>(pixel));
            return 2;
        default:
            StorePixel(out, pixel);
            return 4;
    }
}

// The fullest header belongs to an indexed piece with 256 four-byte colours: kRectHeaderSize plus
// 3 control bytes, 1024 palette bytes and 3 length bytes. header_ has to hold that much.
void DSTightEncoder::AppendHeader(const uint8_t* bytes, std::size_t length) {
    std::memcpy(header_.data() + header_length_, bytes, length);
    header_length_ += length;
}

// Writes seven bits per byte, lowest first, with the top bit set when another byte follows; a
// third byte carries eight. 20000 becomes A0 9C 01. The form ends at 22 bits, or 4194303, well
// above what RequiredBufferSize provides for.
void DSTightEncoder::AppendCompactLength(std::size_t length) {
    uint8_t bytes[3];
    std::size_t count = 1;
    bytes[0] = length & 0x7F;
    if (length > 0x7F) {
        bytes[0] |= 0x80;
        bytes[1] = (length >> 7) & 0x7F;
        count = 2;
        if (length > 0x3FFF) {
            bytes[1] |= 0x80;
            bytes[2] = (length >> 14) & 0xFF;
            count = 3;
        }
    }
    AppendHeader(bytes, count);
}

// Returns the count of bytes left in dest; headers and earlier pieces have already gone to
// connection. 0 means that nothing is left to write, also when CanEncode refuses.
std::size_t DSTightEncoder::EncodeRect(const uint8_t* source, DSOutStream& connection,
                                       std::span<uint8_t> dest, const DSRect& rect) {
    if (!CanEncode()) {
        return 0;
    }
    // Enough for the largest piece EncodeSubrect translates. The buffer grows when needed and is
    // not shrunk for a lower level.
    const std::size_t working_size = static_cast<std::size_t>(OutBytes()) * Compression().max_area;
    try {
        if (working_.size() < working_size) {
            working_.assign(working_size, 0);
        }
    } catch (const std::bad_alloc&) {
        return EncodeRaw(source, connection, dest, rect);
    }
    // Settled before any piece is encoded, because the pixel writers and the smoothness tests
    // depend on it.
    compact24_ = OutputFormat().IsCompact24();
    if (!LastRectAllowed() || rect.Area() < kMinSplitArea) {
        return EncodeRectSimple(source, connection, dest, rect);
    }

    const TightConfig& config = Compression();
    const int x = rect.left;
    const int w = rect.Width();
    // y0 and h0 describe what has not been sent yet. They change together when rows leave, so y0 +
    // h0, where the loop ends, stays put.
    int y0 = rect.top;
    int h0 = rect.Height();
    const int max_rows = config.max_area / std::min(w, config.max_width);
    for (int dy = y0; dy < y0 + h0; dy += kSolidTile) {
        // Rows above that held no large solid area leave now, keeping pieces within bounds.
        if (dy - y0 >= max_rows) {
            const std::size_t n =
                EncodeRectSimple(source, connection, dest, DSRect::FromSize(x, y0, w, max_rows));
            connection.Write(dest.data(), n);
            y0 += max_rows;
            h0 -= max_rows;
        }
        const int th = std::min(kSolidTile, y0 + h0 - dy);
        for (int dx = x; dx < x + w; dx += kSolidTile) {
            const int tw = std::min(kSolidTile, x + w - dx);
            uint32_t colour = 0;
            if (!CheckSolidTile(source, DSRect::FromSize(dx, dy, tw, th), colour, false)) {
                continue;
            }
            DSRect area = FindBestSolidArea(source, dx, dy, x + w - dx, y0 + h0 - dy, colour);
            // A 64x32 area has 2048 pixels and qualifies; 48x32 has 1536 and does not, unless it
            // is all that remains.
            if (area.Area() != static_cast<long long>(w) * h0 && area.Area() < kMinSolidArea) {
                continue;
            }
            // The bounds start at y0, so growing upwards cannot reach rows that were already sent.
            const DSRect bounds = DSRect::FromSize(x, y0, w, h0);
            ExtendSolidArea(source, bounds, colour, area);
            // The five parts cover the remaining bounds without overlap: full-width strips above
            // and below, and between them the area with its left and right neighbours. The area is
            // not empty, so each other part is smaller than the whole and the recursion ends.
            const DSRect parts[] = {
                DSRect{x, y0, x + w, area.top},
                DSRect{x, area.top, area.left, area.bottom},
                area,
                DSRect{area.right, area.top, x + w, area.bottom},
                DSRect{x, area.bottom, x + w, y0 + h0},
            };
            for (const DSRect& part : parts) {
                if (part.IsEmpty()) {
                    continue;
                }
                if (part == area) {
                    SendFill(source, connection, area);
                } else {
                    const std::size_t n = EncodeRect(source, connection, dest, part);
                    connection.Write(dest.data(), n);
                }
            }
            // Each part was written in the loop, so nothing is left in dest.
            return 0;
        }
    }
    return EncodeRectSimple(source, connection, dest, DSRect::FromSize(x, y0, w, h0));
}

// Sends a solid area of any size, bypassing working_ and the piece limits: one pixel translated
// from its top left corner stands for all of it. The colour travels in header_, so dest is not
// touched.
void DSTightEncoder::SendFill(const uint8_t* source, DSOutStream& connection, const DSRect& area) {
    uint8_t pixel[4];
    Translate(source, pixel, DSRect::FromSize(area.left, area.top, 1, 1));
    header_length_ = 0;
    WriteHeader(header_.data(), area, ENC_TIGHT);
    header_length_ = kRectHeaderSize;
    header_[header_length_++] = kFill;
    header_length_ += PutTightPixel(header_.data() + header_length_, ClientPixel(pixel));
    connection.Write(header_.data(), header_length_);
    CountRect(area, kRectHeaderSize, header_length_ - kRectHeaderSize);
}

// Returns the data length of the last piece only. With limits of 2048 and 65536, a rectangle 3000
// wide is cut into pieces 2048 and 952 wide and up to 32 high.
std::size_t DSTightEncoder::EncodeRectSimple(const uint8_t* source, DSOutStream& connection,
                                             std::span<uint8_t> dest, const DSRect& rect) {
    const TightConfig& config = Compression();
    const int w = rect.Width();
    if (rect.IsEmpty()) {
        return 0;
    }
    if (w <= config.max_width && rect.Area() <= config.max_area) {
        return EncodeSubrect(source, connection, dest, rect);
    }
    const int piece_width = std::min(w, config.max_width);
    const int piece_height = config.max_area / piece_width;
    std::size_t n = 0;
    for (int dy = rect.top; dy < rect.bottom; dy += piece_height) {
        for (int dx = rect.left; dx < rect.right; dx += config.max_width) {
            // The previous piece's data has to leave first, because EncodeSubrect writes the next
            // header straight to connection and reuses dest. On the first pass n is 0.
            connection.Write(dest.data(), n);
            const DSRect piece{dx, dy, std::min(dx + config.max_width, rect.right),
                               std::min(dy + piece_height, rect.bottom)};
            n = EncodeSubrect(source, connection, dest, piece);
        }
    }
    return n;
}

// Encodes one piece that is within the limits. The header is held back until an encoder has
// succeeded, so after a negative length EncodeRaw can start over. It gets source rather than
// working_, which the encoders may have overwritten by then.
std::size_t DSTightEncoder::EncodeSubrect(const uint8_t* source, DSOutStream& connection,
                                          std::span<uint8_t> dest, const DSRect& rect) {
    const TightConfig& config = Compression();
    const int w = rect.Width();
    const int h = rect.Height();
    header_length_ = 0;
    WriteHeader(header_.data(), rect, ENC_TIGHT);
    header_length_ = kRectHeaderSize;
    Translate(source, working_.data(), rect);

    const int area = w * h;
    // The palette limit grows with the area: at a divisor of 96, 1920 pixels allow 20 colours. A
    // piece too small for that may still use two colours once it reaches two_colour_min_area.
    colour_limit_ = area / config.colour_divisor;
    if (colour_limit_ < 2 && area >= config.two_colour_min_area) {
        colour_limit_ = 2;
    }
    switch (OutBytes()) {
        case 1:
            AnalysePalette(working_.data(), area);
            break;
        case 2:
            AnalysePalette(reinterpret_cast<const uint16_t*>(working_.data()), area);
            break;
        default:
            AnalysePalette(reinterpret_cast<const uint32_t*>(working_.data()), area);
            break;
    }

    long length = -1;
    // A count of 0 means that the piece has too many colours for a palette, not that it is empty.
    if (colour_count_ == 0) {
        if (DetectSmoothImage(w, h)) {
            length = QualityLevel() != -1 ? EncodeJpeg(dest, w, h) : EncodeGradient(dest, w, h);
        } else {
            length = EncodeFullColour(dest, w, h);
        }
    } else if (colour_count_ == 1) {
        length = EncodeFill(dest);
    } else if (colour_count_ == 2) {
        length = EncodeTwoColour(dest, w, h);
    } else if (colour_count_ > 96 && QualityLevel() != -1 && QualityLevel() <= 3 &&
               DetectSmoothImage(w, h)) {
        // At quality 0 to 3 a smooth piece with more than 96 colours goes out as JPEG even though
        // a palette could hold it.
        length = EncodeJpeg(dest, w, h);
    } else {
        length = EncodeIndexed(dest, w, h);
    }
    if (length < 0) {
        return EncodeRaw(source, connection, dest, rect);
    }
    connection.Write(header_.data(), header_length_);
    CountRect(rect, kRectHeaderSize, header_length_ - kRectHeaderSize + length);
    return static_cast<std::size_t>(length);
}

// Compares pixels of the source in the local format, before translation. With must_match the area
// has to have the colour passed in; without it the first pixel sets the standard. colour is
// written only on success.
template <typename T>
bool DSTightEncoder::CheckSolid(const uint8_t* source, const DSRect& area, uint32_t& colour,
                                bool must_match) const {
    const uint8_t* row = source + area.top * BytesPerRow() + area.left * sizeof(T);
    const T first = LoadPixel<T>(row);
    if (must_match && first != static_cast<T>(colour)) {
        return false;
    }
    for (int y = 0; y < area.Height(); ++y, row += BytesPerRow()) {
        for (int x = 0; x < area.Width(); ++x) {
            if (LoadPixel<T>(row + x * sizeof(T)) != first) {
                return false;
            }
        }
    }
    colour = first;
    return true;
}

bool DSTightEncoder::CheckSolidTile(const uint8_t* source, const DSRect& area, uint32_t& colour,
                                    bool must_match) const {
    switch (LocalFormat().bits_per_pixel) {
        case 8:
            return CheckSolid<uint8_t>(source, area, colour, must_match);
        case 16:
            return CheckSolid<uint16_t>(source, area, colour, must_match);
        default:
            return CheckSolid<uint32_t>(source, area, colour, must_match);
    }
}

// Finds the largest solid area with its top left corner at x, y, going down in rows of tiles.
// reach can only shrink, since a lower row must be solid across the width in use. Rows solid for
// 160, 64 and 64 pixels give 160x16 = 2560, 64x32 = 2048 and 64x48 = 3072, so the last wins. The
// caller has already checked the first tile, so the result is not empty.
DSRect DSTightEncoder::FindBestSolidArea(const uint8_t* source, int x, int y, int width, int height,
                                         uint32_t colour) const {
    int reach = width;
    DSRect best{x, y, x, y};
    for (int dy = y; dy < y + height; dy += kSolidTile) {
        const int dh = std::min(kSolidTile, y + height - dy);
        int dw = std::min(kSolidTile, reach);
        if (!CheckSolidTile(source, DSRect::FromSize(x, dy, dw, dh), colour, true)) {
            break;
        }
        int dx = x + dw;
        for (; dx < x + reach; dx += dw) {
            dw = std::min(kSolidTile, x + reach - dx);
            if (!CheckSolidTile(source, DSRect::FromSize(dx, dy, dw, dh), colour, true)) {
                break;
            }
        }
        // dx stopped at the left edge of the first tile that differs, or at the old limit if none
        // did.
        reach = dx - x;
        const DSRect candidate{x, y, x + reach, dy + dh};
        if (candidate.Area() > best.Area()) {
            best = candidate;
        }
    }
    return best;
}

// Tile borders rarely match the true edges, so each side moves outwards one pixel row or column at
// a time. The left and right strips are tested over the height already gained, which keeps the
// area a solid rectangle.
void DSTightEncoder::ExtendSolidArea(const uint8_t* source, const DSRect& bounds, uint32_t colour,
                                     DSRect& area) const {
    auto solid = [&](const DSRect& strip) {
        uint32_t c = colour;
        return CheckSolidTile(source, strip, c, true);
    };
    while (area.top > bounds.top && solid(DSRect{area.left, area.top - 1, area.right, area.top})) {
        --area.top;
    }
    while (area.bottom < bounds.bottom &&
           solid(DSRect{area.left, area.bottom, area.right, area.bottom + 1})) {
        ++area.bottom;
    }
    while (area.left > bounds.left &&
           solid(DSRect{area.left - 1, area.top, area.left, area.bottom})) {
        --area.left;
    }
    while (area.right < bounds.right &&
           solid(DSRect{area.right, area.top, area.right + 1, area.bottom})) {
        ++area.right;
    }
}

// Leaves its verdict in colour_count_: 1 for a solid piece, 2 with background_ and foreground_
// set, more for a palette, or 0 when the piece has too many colours. The palette is built only
// once a third colour turns up. Needs at least one pixel, and colour_limit_ set beforehand.
template <typename T>
void DSTightEncoder::AnalysePalette(const T* pixels, int count) {
    const T c0 = pixels[0];
    int i = 1;
    while (i < count && pixels[i] == c0) {
        ++i;
    }
    if (i >= count) {
        colour_count_ = 1;
        return;
    }
    if (colour_limit_ < 2) {
        colour_count_ = 0;
        return;
    }
    const T c1 = pixels[i];
    uint32_t count0 = i;
    uint32_t count1 = 0;
    int j = i + 1;
    for (; j < count; ++j) {
        if (pixels[j] == c0) {
            ++count0;
        } else if (pixels[j] == c1) {
            ++count1;
        } else {
            break;
        }
    }
    if (j >= count) {
        colour_count_ = 2;
        // count1 leaves out the pixel at i, so count0 <= count1 holds only if c1 is strictly more
        // frequent. With 5 pixels of each, count1 is 4 and c0 becomes the background.
        background_ = count0 <= count1 ? c1 : c0;
        foreground_ = count0 <= count1 ? c0 : c1;
        return;
    }
    // A one-byte index would save nothing over a one-byte pixel, so beyond two colours no palette
    // is built.
    if constexpr (sizeof(T) == 1) {
        colour_count_ = 0;
    } else {
        const int bits = sizeof(T) * 8;
        colour_count_ = 0;
        // Emptying the chains is enough to forget the previous palette: older slots can no longer
        // be reached through them.
        hash_heads_.fill(-1);
        PaletteInsert(c0, count0, bits);
        PaletteInsert(c1, count1, bits);
        while (j < count) {
            const T c = pixels[j];
            // A run of equal pixels costs one insertion, however long it is.
            uint32_t run = 0;
            while (j < count && pixels[j] == c) {
                ++j;
                ++run;
            }
            if (PaletteInsert(c, run, bits) == 0) {
                return;
            }
        }
    }
}

namespace {

// Adds two bytes of the colour modulo 256: at 16 bits 0x1234 gives 0x46. At 32 bits these are the
// middle two bytes, so colours that differ only in the outer ones share a chain, and lookups have
// to compare the full value.
int PaletteHash(uint32_t colour, int bits_per_pixel) {
    if (bits_per_pixel == 16) {
        return static_cast<int>(((colour >> 8) + colour) & 0xFF);
    }
    return static_cast<int>(((colour >> 16) + (colour >> 8)) & 0xFF);
}

}  // namespace

// Adds count pixels of a colour and returns the number of colours, or 0 after giving up. Entries
// in slots_ stay where they are and form the hash chains, while palette_list_ is kept sorted by
// falling count; each refers to the other. Whatever moves in the list must update its slot's
// index, or PaletteIndex would return the wrong position.
int DSTightEncoder::PaletteInsert(uint32_t colour, uint32_t count, int bits_per_pixel) {
    const int hash = PaletteHash(colour, bits_per_pixel);
    for (int s = hash_heads_[hash]; s != -1; s = slots_[s].next) {
        if (slots_[s].colour != colour) {
            continue;
        }
        int index = slots_[s].index;
        palette_list_[index].count += count;
        while (index > 0 && palette_list_[index - 1].count < palette_list_[index].count) {
            std::swap(palette_list_[index - 1], palette_list_[index]);
            slots_[palette_list_[index].slot].index = index;
            slots_[palette_list_[index - 1].slot].index = index - 1;
            --index;
        }
        return colour_count_;
    }
    // Only a new colour gets this far, so a palette at its limit still accepts pixels of colours
    // it has. A count of 0 makes EncodeSubrect give up the palette.
    if (colour_count_ == 256 || colour_count_ >= colour_limit_) {
        colour_count_ = 0;
        return 0;
    }
    // With counts 9, 5 and 5, a new colour with 7 moves both fives down one place and takes index
    // 1.
    int index = colour_count_;
    while (index > 0 && palette_list_[index - 1].count < count) {
        palette_list_[index] = palette_list_[index - 1];
        slots_[palette_list_[index].slot].index = index;
        --index;
    }
    const int slot = colour_count_;
    slots_[slot] = PaletteSlot{hash_heads_[hash], index, colour};
    hash_heads_[hash] = slot;
    palette_list_[index] = PaletteItem{slot, count};
    return ++colour_count_;
}

// AnalysePalette inserted each colour of the piece, so for these pixels the search succeeds within
// the chain.
int DSTightEncoder::PaletteIndex(uint32_t colour, int bits_per_pixel) const {
    for (int s = hash_heads_[PaletteHash(colour, bits_per_pixel)]; s != -1; s = slots_[s].next) {
        if (slots_[s].colour == colour) {
            return slots_[s].index;
        }
    }
    return 0;
}

// A lower measure means a smoother piece. A threshold of 0 rejects every piece, as the measure is
// not negative. Sides under 8 pixels are ruled out because SampleDiagonals works on runs of 8.
bool DSTightEncoder::DetectSmoothImage(int width, int height) {
    if (LocalFormat().bits_per_pixel == 8 || OutBytes() == 1 || width < 8 || height < 8) {
        return false;
    }
    const int area = width * height;
    const bool jpeg = QualityLevel() != -1;
    if (!jpeg && area < Compression().smooth_min_area) {
        return false;
    }
    if (jpeg && area < kMinSmoothArea) {
        return false;
    }
    const uint32_t s = compact24_        ? Smoothness24(width, height)
                       : OutBytes() == 2 ? SmoothnessN<uint16_t>(width, height)
                                         : SmoothnessN<uint32_t>(width, height);
    int threshold = 0;
    if (jpeg) {
        const TightConfig& quality = TightConfig::ForLevel(QualityLevel());
        threshold = compact24_ ? quality.jpeg_threshold24 : quality.jpeg_threshold;
    } else {
        threshold =
            compact24_ ? Compression().gradient_threshold24 : Compression().gradient_threshold;
    }
    return static_cast<int>(s) < threshold;
}

namespace {

// Calls step(x, y) for every pixel that is the right one of a sampled pair: runs of 8
// horizontally adjacent pixels along diagonals over the area.
template <typename Step>
void SampleDiagonals(int width, int height, Step step) {
    // Diagonals start at steps of the shorter side along the longer one: at 100x40 they begin at x
    // = 0, 40 and 80, and the last has 100 - 80 - 7 = 13 runs. k starts at 1, so each pixel passed
    // on has a left neighbour.
    int x0 = 0;
    int y0 = 0;
    while (y0 < height && x0 < width) {
        for (int d = 0; d < height - y0 && d < width - x0 - 7; ++d) {
            for (int k = 1; k < 8; ++k) {
                step(x0 + d + k, y0 + d);
            }
        }
        if (width > height) {
            x0 += height;
            y0 = 0;
        } else {
            y0 += width;
            x0 = 0;
        }
    }
}

// Sum of k^2-weighted differences over the spread, or 0 (taken as smooth) when the histogram
// does not look like a photograph's.
uint32_t SmoothnessFrom(const std::array<uint32_t, 256>& histogram, uint64_t divisor) {
    // Each difference from 1 to 7 has to occur, and at most twice as often as the one below it:
    // after 100 and 150, a count of 310 fails because it exceeds 300.
    for (int k = 1; k < 8; ++k) {
        if (histogram[k] == 0 || histogram[k] > 2 * histogram[k - 1]) {
            return 0;
        }
    }
    if (divisor == 0) {
        return 0;
    }
    uint64_t sum = 0;
    for (uint64_t k = 1; k < 256; ++k) {
        sum += histogram[k] * k * k;
    }
    // The divisor counts the samples that differ at all, so this is their mean squared difference.
    // It is at most 255 * 255 = 65025 and fits the result.
    return static_cast<uint32_t>(sum / divisor);
}

}  // namespace

uint32_t DSTightEncoder::Smoothness24(int width, int height) const {
    // When the orders differ, as with a little-endian host and a big-endian client, the unused
    // byte comes first and the three colour bytes start at 1.
    const int offset = (OutputFormat().big_endian != 0) != (LocalFormat().big_endian != 0) ? 1 : 0;
    const uint8_t* pixels = working_.data();
    std::array<uint32_t, 256> histogram{};
    uint64_t steps = 0;
    SampleDiagonals(width, height, [&](int x, int y) {
        const uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4 + offset;
        for (int c = 0; c < 3; ++c) {
            ++histogram[std::abs(p[c] - p[c - 4])];
        }
        ++steps;
    });
    // Each step adds three samples, so the factor 33 gives roughly the percentage of equal ones:
    // 2900 of 3000 samples in 1000 steps give 95 and end the test.
    if (steps == 0 || histogram[0] * 33 / steps >= 95) {
        return 0;
    }
    return SmoothnessFrom(histogram, 3 * steps - histogram[0]);
}

// Measures formats that are not compact. Unlike Smoothness24 it takes one sample per step, the sum
// of the three component differences, and the last bucket collects sums of 255 and more.
template <typename T>
uint32_t DSTightEncoder::SmoothnessN(int width, int height) const {
    const T* pixels = reinterpret_cast<const T*>(working_.data());
    std::array<uint32_t, 256> histogram{};
    uint64_t steps = 0;
    SampleDiagonals(width, height, [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x;
        uint32_t now[3];
        uint32_t before[3];
        ClientComponents(pixels[at], now);
        ClientComponents(pixels[at - 1], before);
        int sum = 0;
        for (int c = 0; c < 3; ++c) {
            sum += std::abs(static_cast<int>(now[c]) - static_cast<int>(before[c]));
        }
        ++histogram[std::min(sum, 255)];
        ++steps;
    });
    if (steps == 0 || (histogram[0] + histogram[1]) * 100 / steps >= 90) {
        return 0;
    }
    return SmoothnessFrom(histogram, steps - histogram[0]);
}

// All pixels are equal, so the first one in working_ is enough. Unlike SendFill, this leaves the
// colour in dest as the piece's data.
long DSTightEncoder::EncodeFill(std::span<uint8_t> dest) {
    header_[header_length_++] = kFill;
    return static_cast<long>(PutTightPixel(dest.data(), ClientPixel(working_.data())));
}

long DSTightEncoder::EncodeTwoColour(std::span<uint8_t> dest, int width, int height) {
    // 0x40 announces a filter byte, and stream 1 adds 0x10. Filter 1 is the palette, and the byte
    // after it holds the number of colours less one.
    header_[header_length_++] = 0x50;
    header_[header_length_++] = 1;
    header_[header_length_++] = 1;
    // This order gives the bits their meaning: 0 is the background, 1 the foreground.
    header_length_ += PutTightPixel(header_.data() + header_length_, background_);
    header_length_ += PutTightPixel(header_.data() + header_length_, foreground_);
    // Bits are packed in place: the output never overtakes the pixels still to be read.
    const int bytes = OutBytes();
    uint8_t* out = working_.data();
    std::size_t read = 0;
    std::size_t written = 0;
    for (int y = 0; y < height; ++y) {
        // Each row starts on a new byte, with its leftmost pixel in the top bit. A row of 10
        // pixels takes two bytes, the second with six unused low bits.
        for (int x = 0; x < width; x += 8) {
            uint8_t byte = 0;
            for (int bit = 0; bit < 8 && x + bit < width; ++bit, read += bytes) {
                if (ClientPixel(working_.data() + read) != background_) {
                    byte |= static_cast<uint8_t>(0x80 >> bit);
                }
            }
            out[written++] = byte;
        }
    }
    return CompressData(dest, kStreamTwoColour, written, Compression().zlib_two_colour, false);
}

long DSTightEncoder::EncodeIndexed(std::span<uint8_t> dest, int width, int height) {
    const int bytes = OutBytes();
    if (bytes == 1) {
        return -1;
    }
    header_[header_length_++] = 0x60;
    header_[header_length_++] = 1;
    // Stored less one so that 256 colours fit in a byte, as 255.
    header_[header_length_++] = static_cast<uint8_t>(colour_count_ - 1);
    // PaletteIndex returns positions in palette_list_, so the colours have to go out in the order
    // of that list.
    for (int i = 0; i < colour_count_; ++i) {
        header_length_ +=
            PutTightPixel(header_.data() + header_length_, slots_[palette_list_[i].slot].colour);
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t pixel = ClientPixel(working_.data() + i * bytes);
        // Index i lands on byte i, while pixel i starts at i * bytes and has just been loaded, so
        // no unread pixel is overwritten.
        working_[i] = static_cast<uint8_t>(PaletteIndex(pixel, bytes * 8));
    }
    return CompressData(dest, kStreamIndexed, count, Compression().zlib_indexed, false);
}

long DSTightEncoder::EncodeFullColour(std::span<uint8_t> dest, int width, int height) {
    header_[header_length_++] = 0x00;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::size_t length = count * OutBytes();
    // Pixels are squeezed in place from 4 bytes to 3: pixel 10 moves from offset 40 to 30, so
    // writing stays behind reading.
    if (compact24_) {
        for (std::size_t i = 0; i < count; ++i) {
            PutTightPixel(working_.data() + 3 * i, ClientPixel(working_.data() + 4 * i));
        }
        length = count * 3;
    }
    return CompressData(dest, kStreamFullColour, length, Compression().zlib_full_colour, false);
}

// Replaces each component by its difference from a prediction made from three neighbours, which is
// small where colours change gradually. A result of -1, when the row buffer cannot be allocated,
// makes EncodeSubrect send the piece raw.
long DSTightEncoder::EncodeGradient(std::span<uint8_t> dest, int width, int height) {
    const int bytes = OutBytes();
    if (bytes == 1) {
        return EncodeFullColour(dest, width, height);
    }
    try {
        if (gradient_rows_.empty()) {
            gradient_rows_.assign(2 * 3 * 2048, 0);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // gradient_rows_ holds two rows of 2048 pixels with three components each. The test stands
    // before the control bytes because EncodeFullColour appends its own.
    if (width > 2048) {
        return EncodeFullColour(dest, width, height);
    }
    header_[header_length_++] = 0x70;
    header_[header_length_++] = 2;
    const PixelFormat& f = OutputFormat();
    const int max[3] = {compact24_ ? 255 : f.red_max, compact24_ ? 255 : f.green_max,
                        compact24_ ? 255 : f.blue_max};
    const int shift[3] = {f.red_shift, f.green_shift, f.blue_shift};
    const bool swapped = (f.big_endian != 0) != (LocalFormat().big_endian != 0);
    // The neighbours' original components are kept here, since the differences overwrite them in
    // working_.
    int* above = gradient_rows_.data();
    int* here = above + 3 * 2048;
    // The first row is predicted from zeros above it. The other buffer needs no clearing, as a row
    // reads back only what it has already stored there.
    std::fill_n(above, 3 * width, 0);
    const int out_bytes = compact24_ ? 3 : bytes;
    std::size_t read = 0;
    std::size_t written = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, read += bytes, written += out_bytes) {
            const uint32_t pixel = ClientPixel(working_.data() + read);
            uint32_t value[3];
            if (compact24_) {
                uint8_t rgb[3];
                PutTightPixel(rgb, pixel);
                value[0] = rgb[0];
                value[1] = rgb[1];
                value[2] = rgb[2];
            } else {
                ClientComponents(pixel, value);
            }
            uint32_t packed = 0;
            for (int c = 0; c < 3; ++c) {
                const int left = x > 0 ? here[3 * (x - 1) + c] : 0;
                const int up_left = x > 0 ? above[3 * (x - 1) + c] : 0;
                // Left 100, above 110 and upper left 90 predict 120. For a value of 118 the
                // difference is -2, which the mask 255 turns into 254. The wrap-around can be
                // undone only if max is a power of two less one.
                const int predicted = std::clamp(left + above[3 * x + c] - up_left, 0, max[c]);
                here[3 * x + c] = static_cast<int>(value[c]);
                const auto delta =
                    static_cast<uint32_t>((static_cast<int>(value[c]) - predicted) & max[c]);
                if (compact24_) {
                    working_[written + c] = static_cast<uint8_t>(delta);
                } else {
                    packed |= delta << shift[c];
                }
            }
            if (!compact24_) {
                // packed is assembled in host order from the format's shifts, so it is turned to
                // the client's order before it is stored.
                PutTightPixel(working_.data() + written, swapped ? Swap(packed, bytes) : packed);
            }
        }
        std::swap(above, here);
    }
    return CompressData(dest, kStreamGradient, written, Compression().zlib_gradient, true);
}

long DSTightEncoder::EncodeJpeg(std::span<uint8_t> dest, int width, int height) {
    if (LocalFormat().bits_per_pixel == 8) {
        return EncodeFullColour(dest, width, height);
    }
    struct Rows {
        const DSTightEncoder* self;
        int width;
    } rows{this, width};
    // Produces row y as 8-bit red, green and blue. It captures nothing and gets its state through
    // context. It only reads working_, so EncodeFullColour can still use the pixels when no JPEG
    // results.
    auto source = [](void* context, int y, uint8_t* rgb) {
        const auto* r = static_cast<const Rows*>(context);
        const DSTightEncoder* self = r->self;
        const int bytes = self->OutBytes();
        const PixelFormat& f = self->OutputFormat();
        for (int x = 0; x < r->width; ++x) {
            const uint32_t pixel = self->ClientPixel(
                self->working_.data() + (static_cast<std::size_t>(y) * r->width + x) * bytes);
            if (self->compact24_) {
                self->PutTightPixel(rgb + 3 * x, pixel);
                continue;
            }
            uint32_t value[3];
            self->ClientComponents(pixel, value);
            // Scales a component to 0..255, rounding down: with red_max 31, a value of 16 becomes
            // 131.
            rgb[3 * x] = static_cast<uint8_t>(value[0] * 255 / f.red_max);
            rgb[3 * x + 1] = static_cast<uint8_t>(value[1] * 255 / f.green_max);
            rgb[3 * x + 2] = static_cast<uint8_t>(value[2] * 255 / f.blue_max);
        }
    };
    const std::size_t capacity = std::min<std::size_t>(
        static_cast<std::size_t>(width) * height * LocalFormat().BytesPerPixel(), dest.size());
    const int quality = TightConfig::ForLevel(QualityLevel()).jpeg_quality;
    const std::size_t size =
        JpegCodec::Compress(width, height, quality, source, &rows, dest.first(capacity));
    if (size == 0) {
        return EncodeFullColour(dest, width, height);
    }
    // The control byte is added only once the JPEG exists, because the fallback above appends a
    // different one.
    header_[header_length_++] = kJpeg;
    AppendCompactLength(size);
    return static_cast<long>(size);
}

// Passes the first length bytes of working_ through one of the four deflate streams. A stream
// stays open from piece to piece and refers back to earlier data, so the viewer has to receive
// each output, in order.
long DSTightEncoder::CompressData(std::span<uint8_t> dest, int stream, std::size_t length,
                                  int level, bool filtered) {
    // A two-colour piece of 16x4 packs into 8 bytes and is copied as it is; 20x4 packs into 12 and
    // is deflated.
    if (length < kMinToCompress) {
        std::memcpy(dest.data(), working_.data(), length);
        return static_cast<long>(length);
    }
    DeflateStream& deflate = streams_[stream];
    if (!deflate.IsActive()) {
        if (!deflate.Start(level, filtered)) {
            return -1;
        }
        if (stream_reset_[stream]) {
            // The control byte comes directly after the rectangle header. Its low four bits tell
            // the viewer which streams to restart: bit 2, value 4, stands for stream 2.
            header_[kRectHeaderSize] |= static_cast<uint8_t>(1 << stream);
            stream_reset_[stream] = false;
        }
    } else if (deflate.Level() != level && !deflate.SetLevel(level, filtered)) {
        return -1;
    }
    const std::size_t room = std::min(length + length / 100 + 16, dest.size());
    const long produced = deflate.Compress({working_.data(), length}, dest.first(room));
    if (produced < 0) {
        // The viewer never sees this piece: start the stream afresh and tell it so next time.
        deflate.End();
        stream_reset_[stream] = true;
        return -1;
    }
    // Follows the control and palette bytes already in header_, so the length is the last thing
    // the viewer reads before the data.
    AppendCompactLength(static_cast<std::size_t>(produced));
    return produced;
}

}  // namespace torvex
