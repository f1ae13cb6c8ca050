/*
 * Feeds hand-built rectangle streams to DSRectDecoder and checks the pixels they leave in a
 * DSFrameBitmap, or that the decoding throws. Header and Join build the bytes; DecodeAll takes
 * each header off the stream and hands its fields to the decoder, which reads the body from that
 * same stream. The two share one read position, so a body must have exactly the length the decoder
 * takes, or the next header is read from the wrong place.
 */
#include <gtest/gtest.h>

#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_rect_decoder.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"
#include "deskshare/viewer_exception.h"

namespace torvex {
namespace {

// Lays out the 12 bytes ahead of a rectangle: four 16-bit fields, then the encoding in 32 bits.
// The cast keeps the bit pattern of a negative encoding, which DecodeAll gets back with GetS32.
std::vector<uint8_t> Header(int x, int y, int w, int h, int32_t encoding) {
    std::vector<uint8_t> out(12);
    PutU16(out.data(), x);
    PutU16(out.data() + 2, y);
    PutU16(out.data() + 4, w);
    PutU16(out.data() + 6, h);
    PutU32(out.data() + 8, static_cast<uint32_t>(encoding));
    return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// One decoder serves the whole stream, so whatever it keeps between rectangles carries over. The
// loop ends only when no byte is left; a stray byte after a body would be taken for the start of
// another header and end in an exception.
void DecodeAll(const std::vector<uint8_t>& bytes, DSFrameBitmap& bitmap,
               const PixelFormat& format) {
    DSMemoryInStream in(bytes);
    DSRectDecoder decoder(in, bitmap, format);
    while (in.Remaining() > 0) {
        uint8_t h[12];
        in.ReadExact(h, 12);
        decoder.DecodeRect(GetS32(h + 8), GetU16(h), GetU16(h + 2), GetU16(h + 4), GetU16(h + 6));
    }
}

TEST(DSRectDecoderTest, WirePixelsBecomeFrameColours) {
    // 5-6-5 with blue at shift 0: bytes 1F 00 are blue at full.
    const PixelFormat rgb565{16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
    DSFrameBitmap bitmap(4, 4);
    DecodeAll(Join({Header(1, 1, 1, 1, ENC_RAW), {0x1F, 0x00}}), bitmap, rgb565);
    // The wire value is 0x001F: blue 31 of 31, scaled to 255. A frame colour has blue in bits 16
    // to 23 and red in the lowest byte, with 02 in the top byte.
    EXPECT_EQ(bitmap.Pixel(1, 1), 0x02FF0000u);
}

TEST(DSRectDecoderTest, EmptyRawReadsNothingAndUnknownEncodingsAreSkipped) {
    DSFrameBitmap bitmap(4, 4);
    const auto bytes = Header(0, 0, 0, 3, ENC_RAW);
    DSMemoryInStream in(bytes);
    DSRectDecoder decoder(in, bitmap, PixelFormat::TrueColour32());
    uint8_t h[12];
    in.ReadExact(h, 12);
    // No byte is left after the header, so an attempt to read pixels for the 0 x 3 rectangle would
    // throw. The return value tells a handled encoding (true) from an unknown one (false).
    EXPECT_TRUE(decoder.DecodeRect(ENC_RAW, 0, 0, 0, 3));
    EXPECT_FALSE(decoder.DecodeRect(3, 0, 0, 2, 2));
    EXPECT_FALSE(decoder.DecodeRect(9, 0, 0, 2, 2));
}

TEST(DSRectDecoderTest, CopyRectCopiesTheSourceAsItWasBeforeTheCopy) {
    DSFrameBitmap bitmap(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Each pixel's colour names its own position, so a pixel copied from the wrong place
            // shows.
            bitmap.SetPixel(x, y, MakeFrameColour(x, y, 0));
        }
    }
    // The source, 0,0 to 5,5, overlaps the target, 2,1 to 7,6. A plain top-down copy would write
    // 2,1 from 0,0 and later read that new value as the source of 4,2.
    DecodeAll(Join({Header(2, 1, 5, 5, ENC_COPYRECT), {0, 0, 0, 0}}), bitmap,
              PixelFormat::TrueColour32());
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(bitmap.Pixel(2 + x, 1 + y), MakeFrameColour(x, y, 0));
        }
    }
}

TEST(DSRectDecoderTest, SubRectangleEncodingsDraw) {
    DSFrameBitmap bitmap(40, 40);
    // Red is in the low three bits, green in the next three and blue in the top two: 0x07 is full
    // red, 0x38 full green and 0xC0 full blue.
    const PixelFormat eight{8, 8, 0, 1, 7, 7, 3, 0, 3, 6};
    DecodeAll(Join({Header(0, 0, 20, 20, ENC_RRE),
                    {0, 0, 0, 1, 0x07},              // red background
                    {0xC0, 0, 2, 0, 3, 0, 4, 0, 5},  // blue 4 x 5 at 2, 3
                    Header(20, 20, 10, 10, ENC_CORRE),
                    {0, 0, 0, 1, 0x38, 0x07, 1, 1, 2, 2},
                    Header(0, 20, 16, 16, ENC_HEXTILE),
                    {2 | 4 | 8, 0x38, 0x07, 1, 0x11, 0x00}}),
              bitmap, eight);
    EXPECT_EQ(bitmap.Pixel(0, 0), MakeFrameColour(255, 0, 0));
    EXPECT_EQ(bitmap.Pixel(2, 3), MakeFrameColour(0, 0, 255));
    // The blue block starts at 2,3 and is 4 x 5, so 5,7 is its last pixel and 6,7 is already
    // background.
    EXPECT_EQ(bitmap.Pixel(5, 7), MakeFrameColour(0, 0, 255));
    EXPECT_EQ(bitmap.Pixel(6, 7), MakeFrameColour(255, 0, 0));
    EXPECT_EQ(bitmap.Pixel(20, 20), MakeFrameColour(0, 255, 0));
    EXPECT_EQ(bitmap.Pixel(22, 22), MakeFrameColour(255, 0, 0));
    // The Hextile tile sets a green background, a red foreground and one sub-rectangle: 0x11 puts
    // it at 1,1 and 0x00 means 1 x 1, as sizes are stored less one.
    EXPECT_EQ(bitmap.Pixel(1, 21), MakeFrameColour(255, 0, 0));
    EXPECT_EQ(bitmap.Pixel(0, 20), MakeFrameColour(0, 255, 0));
}

TEST(DSRectDecoderTest, HostileDataEndsTheDecoding) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each case breaks one limit of the 40 x 40 frame or of its own rectangle. Raw reaches 30 + 20
    // = 50 across, the copy source 33 + 8 = 41, and the RRE block 2 + 3 = 5 in a width of 4. In
    // Hextile, 0x33 with 0x11 is a 2 x 2 block at 3,3, which also ends at 5.
    const Case cases[] = {
        {"raw outside the frame", Join({Header(30, 0, 20, 1, ENC_RAW)})},
        {"copy from outside the frame", Join({Header(0, 0, 8, 8, ENC_COPYRECT), {0, 33, 0, 0}})},
        {"RRE count past the frame",
         Join({Header(0, 0, 4, 4, ENC_RRE), {0xFF, 0xFF, 0xFF, 0xFF, 0}})},
        {"RRE sub-rectangle outside",
         Join({Header(0, 0, 4, 4, ENC_RRE), {0, 0, 0, 1, 0}, {1, 0, 2, 0, 2, 0, 3, 0, 3}})},
        {"CoRRE sub-rectangle outside",
         Join({Header(0, 0, 4, 4, ENC_CORRE), {0, 0, 0, 1, 0}, {1, 3, 3, 2, 2}})},
        {"Hextile sub-rectangle outside the tile",
         Join({Header(0, 0, 4, 4, ENC_HEXTILE), {2 | 4 | 8, 0, 1, 1, 0x33, 0x11}})},
        {"Zlib length past the frame", Join({Header(0, 0, 4, 4, ENC_ZLIB), {0x7F, 0, 0, 0}})},
        {"ZlibHex compressed tile past its buffer",
         Join({Header(0, 0, 4, 4, ENC_ZLIBHEX), {32, 0xFF, 0xFF}})},
        {"data ends inside a rectangle", Join({Header(0, 0, 4, 4, ENC_RAW), {1, 2, 3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DSFrameBitmap bitmap(40, 40);
        EXPECT_THROW(DecodeAll(c.bytes, bitmap, PixelFormat{8, 8, 0, 1, 7, 7, 3, 0, 3, 6}),
                     WarningException);
    }
}

TEST(DSRectDecoderTest, ZlibDataThatDoesNotInflateIsReadAndLeftUndrawn) {
    DSFrameBitmap bitmap(8, 8);
    const PixelFormat eight{8, 8, 0, 1, 7, 7, 3, 0, 3, 6};
    // The three Zlib bytes are consumed by their stated length although they do not inflate. The
    // raw rectangle behind them is the proof: it draws its red pixel only if its header is read
    // from the right place.
    DecodeAll(Join({Header(0, 0, 4, 4, ENC_ZLIB),
                    {0, 0, 0, 3, 1, 2, 3},
                    Header(4, 4, 1, 1, ENC_RAW),
                    {0x07}}),
              bitmap, eight);
    EXPECT_EQ(bitmap.Pixel(0, 0), MakeFrameColour(0, 0, 0));
    EXPECT_EQ(bitmap.Pixel(4, 4), MakeFrameColour(255, 0, 0));
}

}  // namespace
}  // namespace torvex
