/*
 * Verifies the zlib and ZlibHex encoders by walking the bytes they produce, since the choice
 * between raw, plain and deflated output shows only there. A test paints a small frame, sets the
 * encoder up for a viewer pixel format, encodes rectangles and reads the encoding numbers or tile
 * flags back. Several tests also run the output through a decoder and check the number of
 * rectangles. The cases sit on both sides of the size limits, so a changed limit shows up as a
 * different flag.
 */
#include <gtest/gtest.h>

#include "deskshare/ds_zlib_encoder.h"
#include "deskshare/ds_zlib_hex_encoder.h"
#include "tests/deskshare/test_frames.h"

namespace torvex {
namespace {

using test::Frame;
using test::Rgb;

TEST(ZlibEncoderTest, SmallStripsGoRaw) {
    Frame frame(3, 2);
    frame.Fill(frame.Bounds(), Rgb(5, 6, 7));
    DSZlibEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    auto out = test::EncodeRects(encoder, frame, {DSRect{0, 0, 2, 2}});  // 16 raw bytes
    // A rectangle header holds x, y, width and height in two bytes each, so the encoding number
    // starts at offset 8. At four bytes per pixel, 2 x 2 is 16 bytes and 3 x 2 is 24; the switch
    // to zlib lies between them.
    EXPECT_EQ(GetS32(out.bytes.data() + 8), ENC_RAW);
    out = test::EncodeRects(encoder, frame, {DSRect{0, 0, 3, 2}});  // 24 raw bytes
    EXPECT_EQ(GetS32(out.bytes.data() + 8), ENC_ZLIB);
}

TEST(ZlibEncoderTest, StripsOfAbout8192Pixels) {
    Frame frame = test::DesktopFrame(100, 200);
    DSZlibEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer16());
    // 8192 / 100 gives 81 whole rows per strip, and 200 rows split into 81 + 81 + 38. The count
    // announced beforehand must match the rectangles actually written.
    EXPECT_EQ(encoder.NumCodedRects(frame.Bounds()), 3);
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    std::vector<int> rows;
    std::size_t p = 0;
    while (p < out.bytes.size()) {
        // Stops the test at once on another encoding, because bytes 12 to 15 hold a data length
        // only in a zlib rectangle and the next step relies on it. The step is the 12-byte header,
        // the 4-byte length and the data.
        ASSERT_EQ(GetS32(out.bytes.data() + p + 8), ENC_ZLIB);
        rows.push_back(GetU16(out.bytes.data() + p + 6));
        p += 16 + GetU32(out.bytes.data() + p + 12);
    }
    EXPECT_EQ(rows, (std::vector<int>{81, 81, 38}));
    EXPECT_EQ(test::Decode(out.bytes, 100, 200, test::Viewer16()).rects, 3);
}

// ZlibHex tiles of a 32-bit viewer: the subencoding of each.
std::vector<int> ZlibHexSubencodings(const std::vector<uint8_t>& bytes, int width, int height,
                                     int pixel) {
    std::vector<int> subs;
    // Starts behind the 12-byte rectangle header. The bytes must hold a single rectangle, as later
    // headers are not skipped.
    std::size_t p = 12;
    for (int ty = 0; ty < height; ty += 16) {
        for (int tx = 0; tx < width; tx += 16) {
            const int w = std::min(16, width - tx);
            const int h = std::min(16, height - ty);
            const int sub = bytes.at(p++);
            subs.push_back(sub);
            // Raw tiles carry nothing but pixels. Edge tiles are clipped, so a 4 x 4 tile at two
            // bytes per pixel takes 32 bytes.
            if (sub & 1) {
                p += static_cast<std::size_t>(w) * h * pixel;
                continue;
            }
            // Deflated tiles are a two-byte length and that much data. This has to come before the
            // colour and sub-rectangle bits, which may also be set but add no bytes outside the
            // deflated block.
            if (sub & (32 | 64)) {
                p += 2 + GetU16(&bytes.at(p));
                continue;
            }
            p += (sub & 2) ? pixel : 0;
            p += (sub & 4) ? pixel : 0;
            if (sub & 8) {
                const int count = bytes.at(p++);
                // A sub-rectangle takes two bytes for position and size, plus its own colour when
                // bit 16 is set.
                p += static_cast<std::size_t>(count) * ((sub & 16) ? 2 + pixel : 2);
            }
        }
    }
    // Ending exactly at the last byte shows that the sizes read along the way fit together.
    EXPECT_EQ(p, bytes.size());
    return subs;
}

// A tile of two colours whose count byte and sub-rectangles take 1 + 2 x n bytes.
Frame TileWithSubrects(int n) {
    Frame frame(16, 16);
    frame.Fill(frame.Bounds(), Rgb(255, 255, 255));
    for (int i = 0; i < n; ++i) {
        // Even coordinates keep the black pixels from touching, so no two can share a
        // sub-rectangle. Eight fit in a row; the 17th lands at (0, 4).
        frame.Set((i % 8) * 2, (i / 8) * 2, Rgb(0, 0, 0));
    }
    return frame;
}

TEST(ZlibHexEncoderTest, LongTileBodiesAreDeflated) {
    // 17 sub-rectangles: 35 bytes; 16 and a half do not exist, so 34 bytes needs a coloured
    // body: 11 entries of 2 + 1 bytes at 8 bits is 34 with the count byte.
    struct Case {
        const char* name;
        Frame frame;
        PixelFormat viewer;
        int subencoding;
    };
    Frame multi(16, 16);
    multi.Fill(multi.Bounds(), Rgb(255, 255, 255));
    for (int i = 0; i < 11; ++i) {
        // Red and black on white make three colours, so the sub-rectangles carry their own: bit 16
        // is set and the shared foreground bit 4 is not.
        multi.Set((i % 8) * 2, (i / 8) * 2, i % 2 ? Rgb(0, 0, 0) : Rgb(255, 0, 0));
    }
    const Case cases[] = {
        {"34 bytes stay plain", multi, test::Viewer8(), 2 | 8 | 16},
        {"35 bytes are deflated", TileWithSubrects(17), test::Viewer32(), 2 | 4 | 8 | 64},
        {"33 bytes stay plain", TileWithSubrects(16), test::Viewer32(), 2 | 4 | 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DSZlibHexEncoder encoder;
        test::SetUp(encoder, c.frame, c.viewer);
        const auto out = test::EncodeRects(encoder, c.frame, {c.frame.Bounds()});
        EXPECT_EQ(ZlibHexSubencodings(out.bytes, 16, 16, c.viewer.BytesPerPixel()),
                  std::vector<int>{c.subencoding});
        const auto decoded = test::Decode(out.bytes, 16, 16, c.viewer);
        EXPECT_EQ(decoded.rects, 1);
    }
}

TEST(ZlibHexEncoderTest, UncodableTilesGoRawOrDeflatedBySize) {
    Frame frame(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            frame.Set(x, y, Rgb(x * 60, y * 60, (x ^ y) * 40));
        }
    }
    // The 4 x 4 tile is 16 raw bytes at 8 bits per pixel and stays raw (1), but 32 bytes at 16
    // bits and is deflated as raw data (32).
    for (const auto& [viewer, subencoding] :
         {std::pair{test::Viewer8(), 1}, std::pair{test::Viewer16(), 32}}) {
        DSZlibHexEncoder encoder;
        test::SetUp(encoder, frame, viewer);
        const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
        EXPECT_EQ(ZlibHexSubencodings(out.bytes, 4, 4, viewer.BytesPerPixel()),
                  std::vector<int>{subencoding});
    }
}

TEST(ZlibHexEncoderTest, EveryRectangleStartsWithItsBackground) {
    Frame frame(16, 16);
    frame.Fill(frame.Bounds(), Rgb(40, 40, 40));
    DSZlibHexEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    const auto first = test::EncodeRects(encoder, frame, {frame.Bounds()});
    // The same encoder sees the same colour again, yet must repeat it: a background remembered
    // from the first rectangle would give subencoding 0 here.
    const auto second = test::EncodeRects(encoder, frame, {frame.Bounds()});
    EXPECT_EQ(ZlibHexSubencodings(first.bytes, 16, 16, 4), std::vector<int>{2});
    EXPECT_EQ(ZlibHexSubencodings(second.bytes, 16, 16, 4), std::vector<int>{2});
}

}  // namespace
}  // namespace torvex
