#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deskshare/ds_frame_bitmap.h"
#include "deskshare/ds_stream.h"
#include "deskshare/frame_colour.h"
#include "deskshare/pixel_format.h"
#include "deskshare/soft_cursor.h"
#include "deskshare/zlib_stream.h"

namespace torvex {

// The viewer's rectangle decoders and the state they keep for one connection: the inflate
// streams, the current tile colours and Tight's filter state. Each decoder reads its
// rectangle's data from the connection and draws it into the frame bitmap under its lock.
//
// Hostile data ends the decoding: a rectangle outside the frame, or a length, count, palette or
// code that the data cannot have come from a sound server, throws WarningException (as a failed
// read does), after which the connection is out of step and must end. No buffer grows past what
// the frame itself holds plus a small slack. Data that only fails to inflate is read to its end
// and left undrawn, so the stream stays in step.
class DSRectDecoder {
public:
    // The viewer's format must be true colour at 8, 16 or 32 bits per pixel. invalidate, when
    // given, is told every area of the frame that was drawn.
    DSRectDecoder(DSInStream& connection, DSFrameBitmap& bitmap, const PixelFormat& format,
                  SoftCursor::Invalidate invalidate = {});

    // Decodes one rectangle of an update, the cursor's pseudo-rectangles included, with the
    // cursor image kept out of the area while it is drawn; false, with nothing read, for
    // encodings that have no decoder.
    bool DecodeRect(int32_t encoding, int x, int y, int width, int height);

    void DecodeRaw(int x, int y, int width, int height);
    void DecodeCopyRect(int x, int y, int width, int height);
    void DecodeRRE(int x, int y, int width, int height);
    void DecodeCoRRE(int x, int y, int width, int height);
    void DecodeHextile(int x, int y, int width, int height);
    void DecodeZlib(int x, int y, int width, int height);
    void DecodeZlibHex(int x, int y, int width, int height);
    void DecodeTight(int x, int y, int width, int height);
    // A cursor-shape rectangle (ENC_X_CURSOR or ENC_RICH_CURSOR) with its hotspot at x, y.
    void DecodeCursorShape(int32_t encoding, int x, int y, int width, int height);
    // A pointer-position rectangle.
    void DecodeCursorPos(int x, int y);

    // The drawn cursor, which the window also moves with the local pointer.
    SoftCursor& Cursor() { return cursor_; }
    // With drop set, cursor shapes are read and thrown away, so that no cursor is drawn.
    void DropCursorShapes(bool drop) { drop_cursor_shapes_ = drop; }

    // Tight's 1 to 3 byte length.
    uint32_t ReadCompactLen();

private:
    enum class TightFilter { kCopy, kPalette, kGradient };

    using Decoder = void (DSRectDecoder::*)(int x, int y, int width, int height);
    static Decoder DecoderFor(int32_t encoding);
    void ReadExact(void* buffer, std::size_t length);
    uint8_t ReadByte();
    void Skip(std::size_t length);
    void CheckRect(int x, int y, int width, int height) const;
    void CheckSize(uint64_t size) const;
    uint8_t* EnsureNetworkBuffer(uint64_t size);
    uint8_t* EnsureZlibBuffer(uint64_t size);
    FrameColour ReadColour(DSInStream& from);
    void DrawPixels(const uint8_t* data, int x, int y, int width, int height);

    void DecodeSubrects(int x, int y, int width, int height, bool compact);
    void DecodeTileBody(DSInStream& from, uint8_t subencoding, const DSRect& tile);
    void DecodeZlibHexTile(uint8_t subencoding, const DSRect& tile);

    FrameColour ReadTightColour();
    void DecodeTightJpeg(int x, int y, int width, int height);
    void DecodeTightData(int x, int y, int width, int height, int stream_number, int bits);
    void FilterTightRows(const uint8_t* raw, int rows, int width, FrameColour* out);
    void DrawRows(const FrameColour* colours, int x, int y, int width, int rows);

    DSInStream& connection_;
    DSFrameBitmap& bitmap_;
    SoftCursor::Invalidate invalidate_;
    SoftCursor cursor_;
    bool drop_cursor_shapes_ = false;
    FrameColourConverter converter_;
    int bytes_per_pixel_;
    uint64_t size_limit_;
    std::vector<uint8_t> network_buffer_;
    std::vector<uint8_t> zlib_buffer_;

    InflateStream zlib_stream_;
    InflateStream zlibhex_raw_stream_;
    InflateStream zlibhex_body_stream_;
    std::array<InflateStream, 4> tight_streams_;
    FrameColour tile_background_ = MakeFrameColour(0, 0, 0);
    FrameColour tile_foreground_ = MakeFrameColour(0, 0, 0);

    TightFilter tight_filter_ = TightFilter::kCopy;
    bool compact24_ = false;
    std::array<FrameColour, 256> palette_{};
    int palette_size_ = 0;
    std::vector<uint16_t> previous_row_;
};

}  // namespace torvex
