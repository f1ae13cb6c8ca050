/*
 * Reads the body of one screen-update rectangle from the connection and paints it into the frame
 * bitmap. DecodeRect passes cursor messages to the soft cursor and sends the rest to the decoder
 * for their encoding. Most decoders gather bytes in the network buffer, inflate them into the zlib
 * buffer where the encoding is compressed, convert them to frame colours and draw under the bitmap
 * lock. The inflate streams and the tile colours outlive a rectangle, so rectangles must be
 * decoded in the order they arrive. A failed read or an impossible size leaves by exception, while
 * some damaged compressed data is merely left undrawn.
 */
#include "deskshare/ds_rect_decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "deskshare/ds_memory_stream.h"
#include "deskshare/jpeg_codec.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"
#include "deskshare/viewer_exception.h"

namespace torvex {
namespace {

// Room beyond the frame's own size for headers, compression overhead and JPEG tables.
constexpr uint64_t kSizeSlack = 65536;
// Tight's working memory per rectangle, shared between inflated rows and their colours.
constexpr std::size_t kTightBudget = 409600;
// Sizes both the pieces in which Tight data is fed to the inflater and those in which Skip drops
// data.
constexpr std::size_t kTightReadChunk = 512;
// Tight data that would be shorter than this before compression comes uncompressed and without a
// length in front.
constexpr uint64_t kTightMinToCompress = 12;

// Side of a tile in Hextile and ZlibHex; tiles at the right and bottom edges are cut to the
// rectangle.
constexpr int kTile = 16;

}  // namespace

// The size limit follows the frame: 1920 x 1080 gives 8294400 + 65536 = 8359936 bytes, widened to
// 64 bits before multiplying. The cursor is handed the member invalidate_, because the parameter
// has been moved from.
DSRectDecoder::DSRectDecoder(DSInStream& connection, DSFrameBitmap& bitmap,
                             const PixelFormat& format, SoftCursor::Invalidate invalidate)
    : connection_(connection),
      bitmap_(bitmap),
      invalidate_(std::move(invalidate)),
      cursor_(bitmap, invalidate_),
      converter_(format),
      bytes_per_pixel_(format.BytesPerPixel()),
      size_limit_(static_cast<uint64_t>(bitmap.Width()) * bitmap.Height() * 4 + kSizeSlack) {
    if (!format.true_colour || !format.IsServable()) {
        throw WarningException("The viewer's pixel format cannot be decoded.");
    }
}

// The meaning of x and y depends on the encoding: the area's corner for pixels, the new position
// for a pointer message, and the point handed to SetShape for a cursor shape. False means an
// unknown encoding; nothing of its body has been read then, so the stream still stands at its
// start.
bool DSRectDecoder::DecodeRect(int32_t encoding, int x, int y, int width, int height) {
    if (encoding == ENC_X_CURSOR || encoding == ENC_RICH_CURSOR) {
        DecodeCursorShape(encoding, x, y, width, height);
        return true;
    }
    if (encoding == ENC_POINTER_POS) {
        DecodeCursorPos(x, y);
        return true;
    }
    const Decoder decoder = DecoderFor(encoding);
    if (decoder == nullptr) {
        return false;
    }
    // The cursor is locked out of the area before any pixel changes and released only after the
    // area has been reported, so that its image does not mix with the decoding.
    cursor_.LockArea(x, y, width, height);
    (this->*decoder)(x, y, width, height);
    if (invalidate_) {
        invalidate_(DSRect::FromSize(x, y, width, height));
    }
    cursor_.UnlockScreen();
    return true;
}

// The result is a member function pointer, so DecodeRect can wrap locking and invalidation around
// every pixel encoding in one place. A new pixel encoding needs its case here.
DSRectDecoder::Decoder DSRectDecoder::DecoderFor(int32_t encoding) {
    switch (encoding) {
        case ENC_RAW:
            return &DSRectDecoder::DecodeRaw;
        case ENC_COPYRECT:
            return &DSRectDecoder::DecodeCopyRect;
        case ENC_RRE:
            return &DSRectDecoder::DecodeRRE;
        case ENC_CORRE:
            return &DSRectDecoder::DecodeCoRRE;
        case ENC_HEXTILE:
            return &DSRectDecoder::DecodeHextile;
        case ENC_ZLIB:
            return &DSRectDecoder::DecodeZlib;
        case ENC_TIGHT:
            return &DSRectDecoder::DecodeTight;
        case ENC_ZLIBHEX:
            return &DSRectDecoder::DecodeZlibHex;
        default:
            return nullptr;
    }
}

// Turns a failed read into an exception, which lets the decoders read in sequence without testing
// each result.
void DSRectDecoder::ReadExact(void* buffer, std::size_t length) {
    if (!connection_.ReadExact(buffer, length)) {
        throw WarningException("ReadExact: Socket error while reading.");
    }
}

uint8_t DSRectDecoder::ReadByte() {
    uint8_t byte = 0;
    ReadExact(&byte, 1);
    return byte;
}

// Reads and drops bytes so that the connection stays at a message boundary; 1300 bytes go as 512,
// 512 and 276.
void DSRectDecoder::Skip(std::size_t length) {
    uint8_t chunk[kTightReadChunk];
    while (length > 0) {
        const std::size_t part = std::min(length, sizeof(chunk));
        ReadExact(chunk, part);
        length -= part;
    }
}

// A rectangle may touch the right and bottom edges and may have no width or height; the decoders
// deal with empty ones themselves.
void DSRectDecoder::CheckRect(int x, int y, int width, int height) const {
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > bitmap_.Width() ||
        y + height > bitmap_.Height()) {
        throw WarningException("Rectangle outside the frame.");
    }
}

// Lengths and counts come from the other side, so they are bounded here before memory is reserved
// for them.
void DSRectDecoder::CheckSize(uint64_t size) const {
    if (size > size_limit_) {
        throw WarningException("Rectangle data larger than the frame.");
    }
}

// The buffer is kept strictly larger than the request: asking for 1000 bytes allocates 1256, which
// then serves requests up to 1255. Growing discards the contents and invalidates pointers from
// earlier calls, so a caller must be done with the old data first.
uint8_t* DSRectDecoder::EnsureNetworkBuffer(uint64_t size) {
    CheckSize(size);
    if (network_buffer_.size() <= size) {
        try {
            // The old block is given up before the new one is requested, so that both need not be
            // held at once.
            network_buffer_.clear();
            network_buffer_.shrink_to_fit();
            network_buffer_.resize(size + 256);
        } catch (const std::bad_alloc&) {
            throw ErrorException("Insufficient memory to allocate network buffer.");
        }
    }
    return network_buffer_.data();
}

// Works like EnsureNetworkBuffer on a second buffer, so that compressed input and inflated output
// can exist side by side.
uint8_t* DSRectDecoder::EnsureZlibBuffer(uint64_t size) {
    CheckSize(size);
    if (zlib_buffer_.size() <= size) {
        try {
            zlib_buffer_.clear();
            zlib_buffer_.shrink_to_fit();
            zlib_buffer_.resize(size + 256);
        } catch (const std::bad_alloc&) {
            throw ErrorException("Insufficient memory to allocate zlib buffer.");
        }
    }
    return zlib_buffer_.data();
}

// The source is a parameter because tile colours come either straight from the connection or from
// an inflated tile body in memory.
FrameColour DSRectDecoder::ReadColour(DSInStream& from) {
    uint8_t bytes[4];
    if (!from.ReadExact(bytes, bytes_per_pixel_)) {
        throw WarningException("ReadExact: Socket error while reading.");
    }
    return converter_.FromBytes(bytes);
}

// Takes no lock: the caller must hold the bitmap lock. The data must hold width * height pixels,
// packed without padding between rows.
void DSRectDecoder::DrawPixels(const uint8_t* data, int x, int y, int width, int height) {
    std::vector<FrameColour> row(static_cast<std::size_t>(width));
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            row[i] = converter_.FromBytes(data);
            data += bytes_per_pixel_;
        }
        bitmap_.SetRow(x, y + j, row.data(), width);
    }
}

void DSRectDecoder::DecodeRaw(int x, int y, int width, int height) {
    CheckRect(x, y, width, height);
    // The leading 64-bit factor makes the whole product 64-bit, so it cannot overflow as int
    // before CheckSize sees it.
    const uint64_t size = uint64_t{1} * width * height * bytes_per_pixel_;
    if (size == 0) {
        return;
    }
    uint8_t* data = EnsureNetworkBuffer(size);
    // All data is read before the lock is taken, so a slow connection does not keep others from
    // the bitmap.
    ReadExact(data, size);
    std::lock_guard lock(bitmap_.Lock());
    DrawPixels(data, x, y, width, height);
}

// The body is just the source position, four bytes; the pixels come from the frame itself. The
// source area is therefore checked against the frame as strictly as the target.
void DSRectDecoder::DecodeCopyRect(int x, int y, int width, int height) {
    CheckRect(x, y, width, height);
    uint8_t source[4];
    ReadExact(source, sizeof(source));
    const int source_x = GetU16(source);
    const int source_y = GetU16(source + 2);
    CheckRect(source_x, source_y, width, height);
    // The cursor image must not be copied along with the area.
    cursor_.LockArea(source_x, source_y, width, height);
    std::lock_guard lock(bitmap_.Lock());
    bitmap_.CopyRect(DSRect::FromSize(x, y, width, height), source_x, source_y);
}

// An X cursor carries two RGB colours and a one-bit image, a rich cursor full pixels; in both a
// one-bit mask follows. Rows of bits are padded to whole bytes, so a width of 17 takes 3 bytes a
// row.
void DSRectDecoder::DecodeCursorShape(int32_t encoding, int x, int y, int width, int height) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    const uint64_t bitmap_bytes = uint64_t{row_bytes} * height;
    const uint64_t pixels = uint64_t{1} * width * height;
    EnsureNetworkBuffer(bitmap_bytes);
    // The old shape goes first, so a message with an empty shape leaves the cursor without an
    // image.
    cursor_.Free();
    if (pixels == 0) {
        return;
    }
    // The image is held as a colour per pixel, so it is bounded like a frame's data.
    CheckSize(pixels * sizeof(FrameColour));
    // Unwanted shapes must still be consumed, or the next message would be read from the middle of
    // this one. A 16 x 16 X cursor takes 6 + 32 bytes for the image and 32 for the mask, 70 in
    // all.
    if (drop_cursor_shapes_) {
        const uint64_t image_bytes =
            encoding == ENC_X_CURSOR ? 6 + bitmap_bytes : pixels * bytes_per_pixel_;
        Skip(image_bytes + bitmap_bytes);
        return;
    }
    // The leftmost pixel sits in the highest bit: for i = 10 this takes byte 1 of the row and
    // shifts it right by 5.
    auto bit = [&](const uint8_t* bits, int i, int j) {
        return (bits[j * row_bytes + i / 8] >> (7 - i % 8)) & 1;
    };
    std::vector<FrameColour> colours(pixels);
    if (encoding == ENC_X_CURSOR) {
        uint8_t rgb[6];
        ReadExact(rgb, sizeof(rgb));
        const FrameColour foreground = MakeFrameColour(rgb[0], rgb[1], rgb[2]);
        const FrameColour background = MakeFrameColour(rgb[3], rgb[4], rgb[5]);
        uint8_t* source = EnsureNetworkBuffer(bitmap_bytes);
        ReadExact(source, bitmap_bytes);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                colours[std::size_t{1} * j * width + i] =
                    bit(source, i, j) ? foreground : background;
            }
        }
    } else {
        uint8_t* data = EnsureNetworkBuffer(pixels * bytes_per_pixel_);
        ReadExact(data, pixels * bytes_per_pixel_);
        for (uint64_t i = 0; i < pixels; ++i) {
            colours[i] = converter_.FromBytes(data + i * bytes_per_pixel_);
        }
    }
    // The network buffer can be used again for the mask because the image has already been
    // converted into colours.
    uint8_t* bits = EnsureNetworkBuffer(bitmap_bytes);
    ReadExact(bits, bitmap_bytes);
    std::vector<uint8_t> mask(pixels);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            mask[std::size_t{1} * j * width + i] = static_cast<uint8_t>(bit(bits, i, j));
        }
    }
    cursor_.SetShape(width, height, x, y, std::move(colours), std::move(mask));
}

// Positions outside the frame are moved to its nearest edge. The inner max keeps the upper bound
// from falling below 0 for an empty frame, as std::clamp requires ordered bounds.
void DSRectDecoder::DecodeCursorPos(int x, int y) {
    cursor_.Move(std::clamp(x, 0, std::max(bitmap_.Width() - 1, 0)),
                 std::clamp(y, 0, std::max(bitmap_.Height() - 1, 0)));
}

void DSRectDecoder::DecodeRRE(int x, int y, int width, int height) {
    DecodeSubrects(x, y, width, height, false);
}

void DSRectDecoder::DecodeCoRRE(int x, int y, int width, int height) {
    DecodeSubrects(x, y, width, height, true);
}

// Serves RRE and CoRRE, which differ only in how a sub-rectangle's place is written: four 16-bit
// numbers or four single bytes. With 4-byte pixels an entry is thus 12 or 8 bytes long.
void DSRectDecoder::DecodeSubrects(int x, int y, int width, int height, bool compact) {
    CheckRect(x, y, width, height);
    uint8_t count_bytes[4];
    ReadExact(count_bytes, sizeof(count_bytes));
    const uint32_t count = GetU32(count_bytes);
    const FrameColour background = ReadColour(connection_);
    {
        std::lock_guard lock(bitmap_.Lock());
        // The background covers the whole rectangle first, and the sub-rectangles are painted over
        // it in order. The block ends the lock before the entries are awaited from the connection.
        bitmap_.FillRect(DSRect::FromSize(x, y, width, height), background);
    }
    if (count == 0) {
        return;
    }
    const std::size_t entry = bytes_per_pixel_ + (compact ? 4 : 8);
    // The count is multiplied in 64 bits, so a huge one fails the size check instead of wrapping
    // round to a small buffer.
    uint8_t* data = EnsureNetworkBuffer(uint64_t{count} * entry);
    ReadExact(data, std::size_t{count} * entry);
    std::lock_guard lock(bitmap_.Lock());
    for (uint32_t i = 0; i < count; ++i, data += entry) {
        const FrameColour colour = converter_.FromBytes(data);
        const uint8_t* at = data + bytes_per_pixel_;
        const DSRect sub =
            compact ? DSRect::FromSize(at[0], at[1], at[2], at[3])
                    : DSRect::FromSize(GetU16(at), GetU16(at + 2), GetU16(at + 4), GetU16(at + 6));
        // The coordinates are read as unsigned, so only the right and bottom edges can leave the
        // rectangle.
        if (sub.right > width || sub.bottom > height) {
            throw WarningException("Sub-rectangle outside its rectangle.");
        }
        bitmap_.FillRect(DSRect::FromSize(x + sub.left, y + sub.top, sub.Width(), sub.Height()),
                         colour);
    }
}

// Reads the parts in wire order: background if bit 2 is set, foreground if bit 4 is, then with bit
// 8 a count and the sub-rectangles. A colour that is not sent keeps its value from an earlier
// tile, which is why both are members. The caller must hold the bitmap lock.
void DSRectDecoder::DecodeTileBody(DSInStream& from, uint8_t subencoding, const DSRect& tile) {
    if (subencoding & 2) {
        tile_background_ = ReadColour(from);
    }
    bitmap_.FillRect(tile, tile_background_);
    if (subencoding & 4) {
        tile_foreground_ = ReadColour(from);
    }
    if (!(subencoding & 8)) {
        return;
    }
    uint8_t count = 0;
    if (!from.ReadExact(&count, 1)) {
        throw WarningException("ReadExact: Socket error while reading.");
    }
    // With bit 16 each sub-rectangle brings its own colour, and the last one stays behind as the
    // foreground.
    const bool coloured = (subencoding & 16) != 0;
    for (int i = 0; i < count; ++i) {
        if (coloured) {
            tile_foreground_ = ReadColour(from);
        }
        uint8_t place[2];
        if (!from.ReadExact(place, sizeof(place))) {
            throw WarningException("ReadExact: Socket error while reading.");
        }
        // Position and size are packed in four bits each, the size less one: bytes 0x23 and 0x41
        // mean x 2, y 3, width 5 and height 2.
        const int sx = place[0] >> 4;
        const int sy = place[0] & 15;
        const int sw = (place[1] >> 4) + 1;
        const int sh = (place[1] & 15) + 1;
        // Start and size together can reach 31, and edge tiles are smaller than 16, so the packed
        // form alone does not keep a sub-rectangle inside.
        if (sx + sw > tile.Width() || sy + sh > tile.Height()) {
            throw WarningException("Sub-rectangle outside its tile.");
        }
        bitmap_.FillRect(DSRect::FromSize(tile.left + sx, tile.top + sy, sw, sh), tile_foreground_);
    }
}

// Tiles come left to right, then top to bottom; a width of 40 gives columns of 16, 16 and 8. The
// lock is taken for each row of tiles and let go in between.
void DSRectDecoder::DecodeHextile(int x, int y, int width, int height) {
    CheckRect(x, y, width, height);
    uint8_t raw[kTile * kTile * 4];
    for (int ty = y; ty < y + height; ty += kTile) {
        std::lock_guard lock(bitmap_.Lock());
        for (int tx = x; tx < x + width; tx += kTile) {
            const DSRect tile{tx, ty, std::min(tx + kTile, x + width),
                              std::min(ty + kTile, y + height)};
            const uint8_t subencoding = ReadByte();
            // Bit 1 means plain pixels and overrides the other bits; the remembered tile colours
            // stay untouched.
            if (subencoding & 1) {
                ReadExact(raw, static_cast<std::size_t>(tile.Area()) * bytes_per_pixel_);
                DrawPixels(raw, tile.left, tile.top, tile.Width(), tile.Height());
            } else {
                DecodeTileBody(connection_, subencoding, tile);
            }
        }
    }
}

// The body is a four-byte length and that many compressed bytes, which inflate to the same pixel
// layout that DecodeRaw reads.
void DSRectDecoder::DecodeZlib(int x, int y, int width, int height) {
    CheckRect(x, y, width, height);
    uint8_t length_bytes[4];
    ReadExact(length_bytes, sizeof(length_bytes));
    const uint32_t length = GetU32(length_bytes);
    uint8_t* data = EnsureNetworkBuffer(length);
    ReadExact(data, length);
    const uint64_t raw_size = uint64_t{1} * width * height * bytes_per_pixel_;
    uint8_t* pixels = EnsureZlibBuffer(raw_size);
    // The stream is started on first use and then kept, because later rectangles are compressed
    // with reference to the data of earlier ones.
    if (!zlib_stream_.IsActive() && !zlib_stream_.Start()) {
        throw ErrorException("Zlib stream could not be set up.");
    }
    const auto result = zlib_stream_.Inflate({data, length}, {pixels, raw_size});
    // All compressed bytes have been read by now, so giving up here leaves the area undrawn but
    // the connection in step.
    if (result.status != InflateStream::Status::kOk || result.produced != raw_size) {
        return;
    }
    std::lock_guard lock(bitmap_.Lock());
    DrawPixels(pixels, x, y, width, height);
}

// Bit 32 marks compressed pixels and bit 64 a compressed tile body, each after a two-byte length;
// with neither, the tile is as in Hextile. It relies on DecodeZlibHex having sized both buffers
// and holding the bitmap lock.
void DSRectDecoder::DecodeZlibHexTile(uint8_t subencoding, const DSRect& tile) {
    const std::size_t raw_size = static_cast<std::size_t>(tile.Area()) * bytes_per_pixel_;
    if (subencoding & 1) {
        ReadExact(network_buffer_.data(), raw_size);
        DrawPixels(network_buffer_.data(), tile.left, tile.top, tile.Width(), tile.Height());
        return;
    }
    if (!(subencoding & (32 | 64))) {
        DecodeTileBody(connection_, subencoding, tile);
        return;
    }
    uint8_t length_bytes[2];
    ReadExact(length_bytes, sizeof(length_bytes));
    const std::size_t length = GetU16(length_bytes);
    // A compressed tile never needs more than its raw size plus a little; longer data is not
    // from a sound server.
    if (length > network_buffer_.size()) {
        throw WarningException("ZlibHex tile longer than its buffer.");
    }
    ReadExact(network_buffer_.data(), length);
    // Pixels and tile bodies run through separate streams, each with its own history, so a tile
    // must go to the one its bit names. Bit 32 wins if both bits are set.
    InflateStream& stream = (subencoding & 32) ? zlibhex_raw_stream_ : zlibhex_body_stream_;
    if (!stream.IsActive() && !stream.Start()) {
        throw ErrorException("ZlibHex stream could not be set up.");
    }
    const auto result = stream.Inflate({network_buffer_.data(), length}, zlib_buffer_);
    if (result.status != InflateStream::Status::kOk) {
        return;
    }
    if (subencoding & 32) {
        // The whole zlib buffer is offered as output room, so more than the tile's pixels may come
        // out; the surplus is ignored.
        if (result.produced >= raw_size) {
            DrawPixels(zlib_buffer_.data(), tile.left, tile.top, tile.Width(), tile.Height());
        }
        return;
    }
    // The inflated body is wrapped as a stream, so DecodeTileBody parses it just as it would the
    // connection. Only the bytes actually produced are offered.
    DSMemoryInStream body({zlib_buffer_.data(), result.produced});
    DecodeTileBody(body, subencoding, tile);
}

void DSRectDecoder::DecodeZlibHex(int x, int y, int width, int height) {
    CheckRect(x, y, width, height);
    // One tile's pixels, or its body (colours, count and 255 sub-rectangles), with room.
    const std::size_t tile_buffer =
        static_cast<std::size_t>(kTile) * kTile * bytes_per_pixel_ + (bytes_per_pixel_ == 1   ? 22
                                                                      : bytes_per_pixel_ == 2 ? 24
                                                                                              : 28);
    // With 4-byte pixels this is 8 + 1 + 255 * 6 = 1539 bytes, more than the 1052 of a tile's
    // pixels, so the larger of the two decides.
    const std::size_t body_most = 2 * bytes_per_pixel_ + 1 + 255 * (bytes_per_pixel_ + 2);
    // A tile's two-byte length can reach 65535. The request passes CheckSize even for a tiny
    // frame, since the slack alone is 65536.
    EnsureNetworkBuffer(std::max<std::size_t>(tile_buffer, 65535));
    EnsureZlibBuffer(std::max(tile_buffer, body_most));
    for (int ty = y; ty < y + height; ty += kTile) {
        std::lock_guard lock(bitmap_.Lock());
        for (int tx = x; tx < x + width; tx += kTile) {
            const DSRect tile{tx, ty, std::min(tx + kTile, x + width),
                              std::min(ty + kTile, y + height)};
            DecodeZlibHexTile(ReadByte(), tile);
        }
    }
}

// The length comes lowest bits first, seven in each of the first two bytes, whose top bit says
// that another follows, and eight in the third. Bytes 0x90 and 0x4E give 16 + 78 * 128 = 10000;
// the largest value is 4194303.
uint32_t DSRectDecoder::ReadCompactLen() {
    uint8_t byte = ReadByte();
    uint32_t length = byte & 0x7F;
    if (byte & 0x80) {
        byte = ReadByte();
        length |= uint32_t{byte & 0x7Fu} << 7;
        if (byte & 0x80) {
            byte = ReadByte();
            length |= uint32_t{byte} << 14;
        }
    }
    return length;
}

// Tight sends a colour as three bytes, red, green and blue, when the pixel format allows it, and
// as an ordinary pixel otherwise.
FrameColour DSRectDecoder::ReadTightColour() {
    if (compact24_) {
        uint8_t rgb[3];
        ReadExact(rgb, sizeof(rgb));
        return MakeFrameColour(rgb[0], rgb[1], rgb[2]);
    }
    return ReadColour(connection_);
}

// The low four bits of the control byte say which streams to reset, the high four what follows.
// For 0x52, stream 1 is reset, and type 5 means stream 1 with a filter byte.
void DSRectDecoder::DecodeTight(int x, int y, int width, int height) {
    CheckRect(x, y, width, height);
    const uint8_t control = ReadByte();
    // Resets come before the type is looked at, so they also take effect for fills and JPEG. An
    // ended stream is started afresh when DecodeTightData next needs it.
    for (int n = 0; n < 4; ++n) {
        if (control & (1 << n)) {
            tight_streams_[n].End();
        }
    }
    compact24_ = converter_.Format().IsCompact24();
    const int type = control >> 4;
    if (type == 8) {
        const FrameColour colour = ReadTightColour();
        std::lock_guard lock(bitmap_.Lock());
        bitmap_.FillRect(DSRect::FromSize(x, y, width, height), colour);
        return;
    }
    if (type == 9) {
        DecodeTightJpeg(x, y, width, height);
        return;
    }
    if (type > 9) {
        throw WarningException("Tight: unknown rectangle type.");
    }
    tight_filter_ = TightFilter::kCopy;
    if (type & 4) {
        const uint8_t filter = ReadByte();
        if (filter > 2) {
            throw WarningException("Tight: unknown filter.");
        }
        tight_filter_ = static_cast<TightFilter>(filter);
    }
    const int pixel_bits = compact24_ ? 24 : bytes_per_pixel_ * 8;
    int bits = pixel_bits;
    if (tight_filter_ == TightFilter::kPalette) {
        // The byte holds the palette size less one, so sizes up to 256 are possible.
        palette_size_ = ReadByte() + 1;
        if (palette_size_ < 2) {
            throw WarningException("Tight: palette of one colour.");
        }
        for (int i = 0; i < palette_size_; ++i) {
            palette_[i] = ReadTightColour();
        }
        // Two colours need one bit a pixel, with rows padded to whole bytes; a larger palette uses
        // one byte a pixel.
        bits = palette_size_ == 2 ? 1 : 8;
    } else if (tight_filter_ == TightFilter::kGradient) {
        // The row above the first counts as zero. It is a member because a rectangle may be
        // filtered in several passes, each continuing from the last row of the one before.
        previous_row_.assign(static_cast<std::size_t>(width) * 3, 0);
    }
    DecodeTightData(x, y, width, height, type & 3, bits);
}

// Takes the lock itself, unlike DrawPixels, so Tight data is awaited and inflated without holding
// it.
void DSRectDecoder::DrawRows(const FrameColour* colours, int x, int y, int width, int rows) {
    std::lock_guard lock(bitmap_.Lock());
    for (int j = 0; j < rows; ++j) {
        bitmap_.SetRow(x, y + j, colours + static_cast<std::size_t>(j) * width, width);
    }
}

// Draws the rectangle in batches of whole rows as its data is inflated, so memory does not grow
// with the rectangle's height. The bits are those of one pixel after the filter: 1, 8 or the full
// pixel.
void DSRectDecoder::DecodeTightData(int x, int y, int width, int height, int stream_number,
                                    int bits) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    const uint64_t data_size = uint64_t{row_bytes} * height;
    if (data_size == 0) {
        return;
    }
    // A 3 x 1 rectangle at 24 bits has only 9 bytes, which follow directly with no length and
    // leave the inflate stream untouched.
    if (data_size < kTightMinToCompress) {
        uint8_t raw[kTightMinToCompress];
        ReadExact(raw, data_size);
        std::vector<FrameColour> colours(static_cast<std::size_t>(width) * height);
        FilterTightRows(raw, height, width, colours.data());
        DrawRows(colours.data(), x, y, width, height);
        return;
    }
    std::size_t remaining = ReadCompactLen();
    if (remaining == 0) {
        return;
    }
    InflateStream& stream = tight_streams_[stream_number];
    if (!stream.IsActive() && !stream.Start()) {
        throw ErrorException("Tight stream could not be set up.");
    }
    // Inflated rows and their colours share one budget, whatever the rectangle's size; a row
    // longer than the budget still gets room for itself.
    const std::size_t row_budget = kTightBudget * bits / (bits + 32);
    // For 24 bits and a width of 1000, the rows' share is 409600 * 24 / 56 = 175542 bytes, which
    // at 3000 bytes a row makes 58 rows a pass.
    const std::size_t rows_per_pass = std::clamp<std::size_t>(row_budget / row_bytes, 1, height);
    const std::size_t room = rows_per_pass * row_bytes;
    // The buffers change roles here: inflated rows go to the network buffer and colours to the
    // zlib buffer, while compressed input passes through the small chunk on the stack.
    uint8_t* inflated = EnsureNetworkBuffer(room);
    auto* colours = reinterpret_cast<FrameColour*>(
        EnsureZlibBuffer(uint64_t{rows_per_pass} * width * sizeof(FrameColour)));

    uint8_t chunk[kTightReadChunk];
    // Bytes of an unfinished row, kept at the front of the buffer. They are fewer than a row and
    // the buffer holds at least one row, so there is room left to inflate into.
    std::size_t carry = 0;
    int rows_done = 0;
    while (remaining > 0) {
        const std::size_t part = std::min(remaining, sizeof(chunk));
        ReadExact(chunk, part);
        remaining -= part;
        std::size_t offset = 0;
        // One chunk can inflate to more than the buffer holds, so it is offered again from where
        // the inflater stopped until the output no longer fills the buffer.
        for (;;) {
            const auto result =
                stream.Inflate({chunk + offset, part - offset}, {inflated + carry, room - carry});
            if (result.status == InflateStream::Status::kNeedInput) {
                break;
            }
            if (result.status == InflateStream::Status::kError) {
                // Undrawn, but the rest of its data is read so the next message is in step.
                Skip(remaining);
                return;
            }
            offset += result.consumed;
            const std::size_t produced = carry + result.produced;
            const int rows = static_cast<int>(produced / row_bytes);
            // Rows beyond the rectangle's height are inflated but not drawn.
            const int drawable = std::min(rows, height - rows_done);
            if (drawable > 0) {
                FilterTightRows(inflated, drawable, width, colours);
                DrawRows(colours, x, y + rows_done, width, drawable);
                rows_done += drawable;
            }
            // With 3000-byte rows and 7000 bytes on hand, two rows are drawn and 1000 bytes move
            // to the front. If no row was complete, source and target are the same bytes, which
            // memmove allows.
            carry = produced - static_cast<std::size_t>(rows) * row_bytes;
            std::memmove(inflated, inflated + produced - carry, carry);
            // Room left means the chunk is used up; a full buffer may hold back more output.
            if (produced < room) {
                break;
            }
        }
    }
}

// Undoes the filter chosen in DecodeTight and writes rows * width colours to out. With the
// gradient filter it changes previous_row_, so rows must be passed once each and from top to
// bottom.
void DSRectDecoder::FilterTightRows(const uint8_t* raw, int rows, int width, FrameColour* out) {
    const PixelFormat& format = converter_.Format();
    if (tight_filter_ == TightFilter::kPalette) {
        const std::size_t row_bytes =
            palette_size_ == 2 ? (static_cast<std::size_t>(width) + 7) / 8 : width;
        for (int j = 0; j < rows; ++j, raw += row_bytes) {
            for (int i = 0; i < width; ++i) {
                // A byte can name an entry beyond the palette's size; such pixels become black
                // rather than take a colour left from an earlier palette.
                const int index = palette_size_ == 2 ? (raw[i / 8] >> (7 - i % 8)) & 1 : raw[i];
                *out++ = index < palette_size_ ? palette_[index] : MakeFrameColour(0, 0, 0);
            }
        }
        return;
    }
    const int pixel_bytes = compact24_ ? 3 : bytes_per_pixel_;
    if (tight_filter_ == TightFilter::kCopy) {
        for (int k = 0; k < rows * width; ++k, raw += pixel_bytes) {
            *out++ =
                compact24_ ? MakeFrameColour(raw[0], raw[1], raw[2]) : converter_.FromBytes(raw);
        }
        return;
    }
    // Gradient: each component is predicted from its left, upper and upper-left neighbours.
    const uint32_t max[3] = {compact24_ ? 255u : format.red_max,
                             compact24_ ? 255u : format.green_max,
                             compact24_ ? 255u : format.blue_max};
    const int shift[3] = {format.red_shift, format.green_shift, format.blue_shift};
    std::vector<uint16_t> row(static_cast<std::size_t>(width) * 3);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < width; ++i, raw += pixel_bytes) {
            const uint32_t pixel = compact24_ ? 0 : converter_.ReadPixel(raw);
            uint32_t value[3];
            for (int c = 0; c < 3; ++c) {
                const int left = i > 0 ? row[(i - 1) * 3 + c] : 0;
                const int up = previous_row_[i * 3 + c];
                const int up_left = i > 0 ? previous_row_[(i - 1) * 3 + c] : 0;
                // With left 200, up 100 and upper-left 50, the prediction is 250; the clamp keeps
                // it within the component's range.
                const int predicted = std::clamp(left + up - up_left, 0, static_cast<int>(max[c]));
                const uint32_t delta = compact24_ ? raw[c] : (pixel >> shift[c]) & max[c];
                // The sum wraps at the component's range: prediction 250 and delta 10 give 260 %
                // 256 = 4. Neighbours are kept in this unscaled form, and only the output is
                // stretched to 0 to 255, so 16 of 31 becomes 131.
                value[c] = (delta + predicted) % (max[c] + 1);
                row[i * 3 + c] = static_cast<uint16_t>(value[c]);
            }
            *out++ = MakeFrameColour(value[0] * 255 / max[0], value[1] * 255 / max[1],
                                     value[2] * 255 / max[2]);
        }
        previous_row_ = row;
    }
}

// The whole image is read before decoding, so the connection is past it whatever the codec makes
// of the data.
void DSRectDecoder::DecodeTightJpeg(int x, int y, int width, int height) {
    const uint32_t length = ReadCompactLen();
    if (length == 0) {
        return;
    }
    uint8_t* data = EnsureNetworkBuffer(length);
    ReadExact(data, length);
    struct Target {
        DSRectDecoder* self;
        int x;
        int y;
        int width;
        std::vector<FrameColour> row;
    } target{this, x, y, width, std::vector<FrameColour>(static_cast<std::size_t>(width))};
    // The lambda captures nothing, so all it needs reaches it through the context pointer to
    // target, which lives until Decompress returns. The lock is taken for each row, after its
    // colours have been converted.
    auto sink = [](void* context, int row, const uint8_t* rgb) {
        auto* t = static_cast<Target*>(context);
        for (int i = 0; i < t->width; ++i) {
            t->row[i] = MakeFrameColour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        }
        std::lock_guard lock(t->self->bitmap_.Lock());
        t->self->bitmap_.SetRow(t->x, t->y + row, t->row.data(), t->width);
    };
    JpegCodec::Decompress({data, length}, width, height, sink, &target);
}

}  // namespace torvex
