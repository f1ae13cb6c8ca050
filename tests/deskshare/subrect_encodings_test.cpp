/*
 * Encodes small in-memory frames with the RRE, CoRRE and Hextile encoders and checks the resulting
 * bytes against sizes and offsets worked out by hand. A test draws a Frame, prepares the encoder
 * with SetUp and collects the data with EncodeRects; the body of the first rectangle then starts
 * at byte 12, behind its header. Where one rectangle may become several, Headers runs the real
 * decoder to step from header to header. HextileTiles instead walks the tile structure itself, so
 * the choice made for a tile can be checked apart from the decoder.
 */
#include <gtest/gtest.h>

#include "deskshare/ds_corre_encoder.h"
#include "deskshare/ds_hextile_encoder.h"
#include "deskshare/ds_rre_encoder.h"
#include "tests/deskshare/test_frames.h"

namespace torvex {
namespace {

using test::Frame;
using test::Rgb;

struct Rect {
    int x, y, w, h, encoding;
};

// The rectangle headers of encoded data, decoding as it goes.
std::vector<Rect> Headers(const std::vector<uint8_t>& bytes, int width, int height,
                          const PixelFormat& viewer) {
    std::vector<Rect> rects;
    DSFrameBitmap bitmap(width, height);
    DSMemoryInStream in(bytes);
    DSRectDecoder decoder(in, bitmap, viewer);
    // A header carries no body length, so the next header can be found only by decoding the body.
    // A body of the wrong size puts the following headers out of step.
    while (in.Remaining() > 0) {
        uint8_t h[12];
        in.ReadExact(h, 12);
        rects.push_back({GetU16(h), GetU16(h + 2), GetU16(h + 4), GetU16(h + 6), GetS32(h + 8)});
        decoder.DecodeRect(GetS32(h + 8), GetU16(h), GetU16(h + 2), GetU16(h + 4), GetU16(h + 6));
    }
    return rects;
}

// With no sub-rectangles the body is a 4-byte count of 0 and one background pixel. Behind the
// 12-byte header that makes 17, 18 or 20 bytes at 8, 16 and 32 bits.
TEST(RREEncoderTest, OneColourIsACountOfZeroAndTheBackground) {
    Frame frame(20, 10);
    frame.Fill(frame.Bounds(), Rgb(1, 2, 3));
    for (const auto& [viewer, bytes] :
         {std::pair{test::Viewer8(), 1}, {test::Viewer16(), 2}, {test::Viewer32(), 4}}) {
        DSRREEncoder encoder;
        test::SetUp(encoder, frame, viewer);
        const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
        EXPECT_EQ(out.bytes.size(), 16u + bytes);
        EXPECT_EQ(GetS32(out.bytes.data() + 8), ENC_RRE);
        EXPECT_EQ(GetU32(out.bytes.data() + 12), 0u);
    }
}

// The same picture, white with one red corner, gives opposite results at the two depths. Over a
// red background the remaining 255 white pixels form an L that no single rectangle covers, so the
// count exceeds 1. Over a white background the red pixel is the one sub-rectangle.
TEST(RREEncoderTest, BackgroundIsTheTopLeftAbove8BitsAndTheMostFrequentAt8) {
    Frame frame(16, 16);
    frame.Fill(frame.Bounds(), Rgb(255, 255, 255));
    frame.Set(0, 0, Rgb(255, 0, 0));  // rare, but top-left
    DSRREEncoder wide;
    test::SetUp(wide, frame, test::Viewer32());
    auto out = test::EncodeRects(wide, frame, {frame.Bounds()});
    ASSERT_EQ(GetS32(out.bytes.data() + 8), ENC_RRE);
    // The background pixel follows the 12-byte header and the 4-byte count, hence offset 16.
    EXPECT_EQ(test::LittleEndian32(out.bytes.data() + 16), Rgb(255, 0, 0));
    EXPECT_GT(GetU32(out.bytes.data() + 12), 1u);

    DSRREEncoder narrow;
    test::SetUp(narrow, frame, test::Viewer8());
    out = test::EncodeRects(narrow, frame, {frame.Bounds()});
    ASSERT_EQ(GetS32(out.bytes.data() + 8), ENC_RRE);
    EXPECT_EQ(out.bytes[16], 0xFF);  // white in BGR233
    EXPECT_EQ(GetU32(out.bytes.data() + 12), 1u);
}

// No two neighbours share a colour, so RRE would need 8 sub-rectangles of 12 bytes (a 4-byte pixel
// and four 16-bit numbers), 96 bytes before the count and background. Raw takes 4 x 4 x 4 = 64.
TEST(RREEncoderTest, DataNoSmallerThanRawGoesRaw) {
    Frame frame(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            frame.Set(x, y, (x + y) % 2 ? Rgb(0, 0, 0) : Rgb(255, 255, 255));
        }
    }
    DSRREEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    EXPECT_EQ(GetS32(out.bytes.data() + 8), ENC_RAW);
    EXPECT_EQ(out.bytes.size(), 12u + 64);
}

// At 24 x 24 a 300 x 40 rectangle needs 13 columns and 2 bands, 26 pieces. The last column keeps
// 300 - 288 = 12 pixels and the second band 40 - 24 = 16 rows.
TEST(CoRREEncoderTest, SplitsIntoPiecesInBandOrder) {
    Frame frame = test::DesktopFrame(300, 40);
    DSCoRREEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    // The numbers below hold only for this starting size, so the test stops here if it differs.
    ASSERT_EQ(encoder.MaxWidth(), 24);
    const DSRect rect{0, 0, 300, 40};
    EXPECT_EQ(encoder.NumCodedRects(rect), 26);
    const auto out = test::EncodeRects(encoder, frame, {rect});
    const auto rects = Headers(out.bytes, 300, 40, test::Viewer32());
    ASSERT_EQ(rects.size(), 26u);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // Pieces run left to right, then down: index 12 is the narrow end of band 0 and index 13
        // starts band 1 at x = 0.
        const int band = static_cast<int>(i) / 13;
        const int column = static_cast<int>(i) % 13;
        EXPECT_EQ(rects[i].x, column * 24);
        EXPECT_EQ(rects[i].y, band * 24);
        EXPECT_EQ(rects[i].w, column == 12 ? 12 : 24);
        EXPECT_EQ(rects[i].h, band == 0 ? 24 : 16);
    }
}

// The encoder adjusts its piece size as it works, so many rounds on one encoder are needed to let
// the size and the chance drift towards their limits. CoRRE stores sub-rectangle positions and
// sizes in single bytes, which is why a piece may not exceed 255 either way.
TEST(CoRREEncoderTest, PieceSizeAndChanceStayInBounds) {
    Frame frame = test::DesktopFrame(300, 200);
    DSCoRREEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer16());
    for (int round = 0; round < 400; ++round) {
        const DSRect rect{0, 0, 300, 200};
        const int announced = encoder.NumCodedRects(rect);
        ASSERT_GE(encoder.MaxWidth(), 8);
        ASSERT_LE(encoder.MaxWidth(), 255);
        ASSERT_GE(encoder.MaxHeight(), 8);
        ASSERT_LE(encoder.MaxHeight(), 255);
        ASSERT_GE(encoder.Chance(), 5);
        ASSERT_LE(encoder.Chance(), 95);
        // Decoding is done in 8 of the 400 rounds, at 0, 50 and so on to 350; the others encode
        // and drop the result, just to move the encoder's state on.
        if (round % 50 == 0) {
            // The pieces sent must match the count announced last, since a viewer is told the
            // number of rectangles before their data.
            const auto out = test::EncodeRects(encoder, frame, {rect});
            // EncodeRects asked once more, which may have adjusted again: count what it said.
            EXPECT_EQ(static_cast<int>(Headers(out.bytes, 300, 200, test::Viewer16()).size()),
                      out.announced);
            (void)announced;
        } else {
            std::vector<uint8_t> buffer(encoder.RequiredBufferSize(300, 200));
            DSMemoryOutStream sink;
            encoder.EncodeRect(frame.bytes.data(), sink, buffer, rect);
        }
    }
}

// Hextile tiles from a 32-bit viewer's data: (subencoding, bytes) per tile.
std::vector<std::pair<int, std::size_t>> HextileTiles(const std::vector<uint8_t>& bytes, int width,
                                                      int height, int pixel) {
    std::vector<std::pair<int, std::size_t>> tiles;
    // Skips the header of the single rectangle the data must hold.
    std::size_t p = 12;
    for (int ty = 0; ty < height; ty += 16) {
        for (int tx = 0; tx < width; tx += 16) {
            const int w = std::min(16, width - tx);
            const int h = std::min(16, height - ty);
            const std::size_t start = p;
            const int sub = bytes[p++];
            // Bit 1 marks a raw tile, whose pixels follow at once; the other bits then carry no
            // data. Edge tiles are counted at their cut size, so a 1 x 16 tile at 4 bytes a pixel
            // has 64 raw bytes.
            if (sub & 1) {
                p += static_cast<std::size_t>(w) * h * pixel;
            } else {
                p += (sub & 2) ? pixel : 0;
                p += (sub & 4) ? pixel : 0;
                if (sub & 8) {
                    const int count = bytes[p++];
                    // A sub-rectangle takes one byte for its position and one for its size, with
                    // its own pixel in front when bit 16 is set: 6 bytes at 32 bits, 2 when they
                    // share the foreground.
                    p += static_cast<std::size_t>(count) * ((sub & 16) ? 2 + pixel : 2);
                }
            }
            tiles.emplace_back(sub, p - start);
        }
    }
    // Ending exactly at the end of the data shows that no tile was misread and that no second
    // rectangle follows.
    EXPECT_EQ(p, bytes.size());
    return tiles;
}

// 17 x 17 pixels make tiles of 16 x 16, 1 x 16, 16 x 1 and 1 x 1. The first names the background
// in 1 + 4 bytes and the others inherit it.
TEST(HextileEncoderTest, EdgeTilesAndCarriedBackground) {
    Frame frame(17, 17);
    frame.Fill(frame.Bounds(), Rgb(9, 9, 9));
    DSHextileEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    const auto tiles = HextileTiles(out.bytes, 17, 17, 4);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0], (std::pair<int, std::size_t>{2, 5}));
    // Same colour again: the single byte 0.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(tiles[i], (std::pair<int, std::size_t>{0, 1}));
    }
}

// Both colours cover 128 pixels. Blue, met second in scan order, becomes the background, and the
// red upper half is the one sub-rectangle in the foreground colour.
TEST(HextileEncoderTest, TwoColourTieTakesTheSecondColourAsBackground) {
    Frame frame(16, 16);
    frame.Fill(DSRect{0, 0, 16, 8}, Rgb(200, 0, 0));
    frame.Fill(DSRect{0, 8, 16, 16}, Rgb(0, 0, 200));
    DSHextileEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    EXPECT_EQ(out.bytes[12], 2 | 4 | 8);
    EXPECT_EQ(test::LittleEndian32(out.bytes.data() + 13), Rgb(0, 0, 200));  // the second
    EXPECT_EQ(test::LittleEndian32(out.bytes.data() + 17), Rgb(200, 0, 0));
    EXPECT_EQ(out.bytes[21], 1);     // one sub-rectangle
    EXPECT_EQ(out.bytes[22], 0x00);  // at 0, 0
    // Width and height are stored less one in four bits each: 15 and 7.
    EXPECT_EQ(out.bytes[23], 0xF7);  // 16 x 8
}

TEST(HextileEncoderTest, CheckerboardTileGoesRawAndTheNextRepeatsItsBackground) {
    // A 2 x 2 checkerboard at 8 bits: 1 + 2 x 2 bytes of sub-rectangles against 4 raw bytes.
    Frame small(2, 2);
    small.Set(0, 0, Rgb(255, 255, 255));
    small.Set(1, 1, Rgb(255, 255, 255));
    DSHextileEncoder encoder;
    test::SetUp(encoder, small, test::Viewer8());
    auto out = test::EncodeRects(encoder, small, {small.Bounds()});
    EXPECT_EQ(HextileTiles(out.bytes, 2, 2, 1), (std::vector<std::pair<int, std::size_t>>{{1, 5}}));

    // Below a raw checkerboard tile, a black tile names its background again.
    Frame frame(2, 18);
    // Alternating columns over 16 rows fill the 2 x 16 tile: 1 + 16 x 2 = 33 bytes of
    // sub-rectangles against 32 raw. Rows 16 and 17 stay black and form the second tile.
    for (int y = 0; y < 16; ++y) {
        frame.Set(y % 2, y, Rgb(255, 255, 255));
    }
    test::SetUp(encoder, frame, test::Viewer8());
    out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    EXPECT_EQ(HextileTiles(out.bytes, 2, 18, 1),
              (std::vector<std::pair<int, std::size_t>>{{1, 33}, {2, 2}}));
}

TEST(HextileEncoderTest, ManyColouredPixelsGoRawOnlyWhenTheirSubrectsOutgrowTheRawTile) {
    // Each pixel of its own colour after a black start is a sub-rectangle of 6 bytes: 170 of
    // them and the count byte fit in the tile's 1,024 raw bytes, 171 do not.
    for (const int coloured : {170, 171}) {
        SCOPED_TRACE(coloured);
        Frame frame(16, 16);
        for (int i = 0; i < coloured; ++i) {
            // The coloured pixels fill the end of the tile, so black comes first and, with 86 or
            // 85 pixels, is the commonest colour. For 170 they start at pixel 86, which is x 6, y
            // 5.
            const int at = 256 - coloured + i;
            frame.Set(at % 16, at / 16, Rgb(1 + i, 0, 0));
        }
        DSHextileEncoder encoder;
        test::SetUp(encoder, frame, test::Viewer32());
        const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
        // The comparison covers the count and the sub-rectangles: 1 + 170 x 6 = 1021 against 1 +
        // 171 x 6 = 1027. The subencoding byte and the background stand outside it, so the first
        // tile totals 1026 bytes and the raw one 1025.
        const std::pair<int, std::size_t> expected =
            coloured == 170 ? std::pair<int, std::size_t>{2 | 8 | 16, 1 + 4 + 1 + 170 * 6}
                            : std::pair<int, std::size_t>{1, 1 + 1024};
        EXPECT_EQ(HextileTiles(out.bytes, 16, 16, 4),
                  (std::vector<std::pair<int, std::size_t>>{expected}));
    }
}

// From the corner, a 3 x 1 row and a 1 x 3 column cover three pixels each. Taking the column
// leaves a 2 x 1 piece of the row; the row taken first would put 0x20 in the size byte instead of
// 0x02.
TEST(HextileEncoderTest, LShapeTakesTheVerticalCandidateFirst) {
    Frame frame(4, 4);
    frame.Fill(frame.Bounds(), Rgb(255, 255, 255));
    frame.Fill(DSRect{0, 0, 3, 1}, Rgb(0, 0, 0));
    frame.Fill(DSRect{0, 0, 1, 3}, Rgb(0, 0, 0));
    frame.Set(3, 3, Rgb(255, 0, 0));  // a third colour keeps every sub-rectangle's colour
    DSHextileEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    ASSERT_EQ(out.bytes[12], 2 | 8 | 16);
    ASSERT_EQ(out.bytes[17], 3);  // the column, the rest of the top row, the red pixel
    EXPECT_EQ(test::LittleEndian32(out.bytes.data() + 18), Rgb(0, 0, 0));
    EXPECT_EQ(out.bytes[22], 0x00);  // at 0, 0 ...
    EXPECT_EQ(out.bytes[23], 0x02);  // ... 1 x 3: the vertical one
}

}  // namespace
}  // namespace torvex
