/*
 * Checks the Tight decoder with hand-written wire data and the Tight encoder by the bytes it
 * makes. Wire chains headers, control bytes, lengths and deflated data into one message, and
 * Viewer decodes it into a 64 x 64 bitmap whose pixels are then compared. The encoder tests take
 * the opposite path, from a Frame through SetUp and EncodeRects, and look at the control byte at
 * offset 12 and at sizes. Several also decode the result, so that a wrong length shows up as well.
 */
#include <gtest/gtest.h>

#include "deskshare/ds_tight_encoder.h"
#include "deskshare/jpeg_codec.h"
#include "deskshare/viewer_exception.h"
#include "deskshare/zlib_stream.h"
#include "tests/deskshare/test_frames.h"

namespace torvex {
namespace {

using test::Frame;
using test::Rgb;

// Wire data for the decoder: rectangle headers and bodies written by hand.
struct Wire {
    std::vector<uint8_t> bytes;

    Wire& Rect(int x, int y, int w, int h, int32_t encoding = ENC_TIGHT) {
        uint8_t header[12];
        PutU16(header, x);
        PutU16(header + 2, y);
        PutU16(header + 4, w);
        PutU16(header + 6, h);
        PutU32(header + 8, static_cast<uint32_t>(encoding));
        // Returns the object itself, as the other builders do, so a rectangle's parts can be
        // chained in wire order.
        return Add(std::vector<uint8_t>(header, header + 12));
    }
    Wire& Add(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Wire& CompactLength(std::size_t n) {
        // Seven bits go in each of the first two bytes, lowest first, with the top bit saying that
        // another byte follows. 10000 is 78 x 128 + 16, giving 0x90, 0x4E.
        bytes.push_back(static_cast<uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
        if (n > 0x7F) {
            bytes.push_back(static_cast<uint8_t>(((n >> 7) & 0x7F) | (n > 0x3FFF ? 0x80 : 0)));
        }
        if (n > 0x3FFF) {
            // The third byte has no continuation bit and holds a full 8 bits, so 22 bits, or
            // 4194303, is the largest length.
            bytes.push_back(static_cast<uint8_t>(n >> 14));
        }
        return *this;
    }
    Wire& Deflated(DeflateStream& stream, const std::vector<uint8_t>& data) {
        // Starts the stream on first use only. Later calls continue the same zlib stream, as a
        // decoder that was not told to reset expects; a fresh start needs another DeflateStream.
        if (!stream.IsActive()) {
            stream.Start(6, false);
        }
        // Leaves spare room because very short data can grow when deflated.
        std::vector<uint8_t> out(data.size() * 2 + 64);
        const long n = stream.Compress(data, out);
        out.resize(static_cast<std::size_t>(n));
        return CompactLength(out.size()).Add(out);
    }
};

FrameColour Colour(int r, int g, int b) {
    return MakeFrameColour(r, g, b);
}

struct Viewer {
    DSFrameBitmap bitmap{64, 64};
    std::unique_ptr<DSMemoryInStream> in;
    std::unique_ptr<DSRectDecoder> decoder;

    explicit Viewer(const std::vector<uint8_t>& bytes,
                    const PixelFormat& format = PixelFormat::TrueColour32()) {
        in = std::make_unique<DSMemoryInStream>(bytes);
        // The decoder works on the stream and bitmap held here, and being declared last it is
        // destroyed first.
        decoder = std::make_unique<DSRectDecoder>(*in, bitmap, format);
    }
    // Decodes every rectangle; how many there were.
    int Run() {
        // An exception from the decoder passes through to the caller, which the tests of malformed
        // data rely on.
        int count = 0;
        while (in->Remaining() > 0) {
            uint8_t h[12];
            in->ReadExact(h, 12);
            decoder->DecodeRect(GetS32(h + 8), GetU16(h), GetU16(h + 2), GetU16(h + 4),
                                GetU16(h + 6));
            ++count;
        }
        return count;
    }
};

// 0x80 is a fill, and its colour takes three bytes even though the viewer's pixels have four. The
// rectangle covers x 2 to 11 and y 3 to 7, so x = 12 must still be black.
TEST(TightDecoderTest, FillUsesTheCompact24Pixel) {
    Wire wire;
    wire.Rect(2, 3, 10, 5).Add({0x80, 10, 20, 30});
    Viewer viewer(wire.bytes);
    EXPECT_EQ(viewer.Run(), 1);
    EXPECT_EQ(viewer.bitmap.Pixel(2, 3), Colour(10, 20, 30));
    EXPECT_EQ(viewer.bitmap.Pixel(11, 7), Colour(10, 20, 30));
    EXPECT_EQ(viewer.bitmap.Pixel(12, 7), Colour(0, 0, 0));
}

TEST(TightDecoderTest, ResetBitsStartTheStreamsAfresh) {
    std::vector<uint8_t> pixels(4 * 2 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 9);
    }
    DeflateStream first;
    DeflateStream second;
    Wire wire;
    // The 24 bytes of pixels are above the 12-byte limit, so they are deflated and carry a length.
    wire.Rect(0, 0, 4, 2).Add({0x00}).Deflated(first, pixels);
    // The low four bits ask for a reset of the four streams. This data comes from a separate
    // DeflateStream with its own zlib header, which stream 0 could not read as a continuation of
    // the first rectangle.
    wire.Rect(0, 2, 4, 2).Add({0x0F}).Deflated(second, pixels);
    Viewer viewer(wire.bytes);
    EXPECT_EQ(viewer.Run(), 2);
    // Row 1, column 1 of the second rectangle is pixel 5 of its data, so its colour starts at byte
    // 15.
    EXPECT_EQ(viewer.bitmap.Pixel(1, 3), Colour(pixels[15], pixels[16], pixels[17]));
}

// After control 0x50 come the palette filter, the palette size less one and two colours. In the
// row bytes, 0x80 sets column 0 and 0x40 sets bit 6 of the second byte, column 9. Two bytes of
// data are too few for a length.
TEST(TightDecoderTest, TwoColourRowsStartAtBit7) {
    Wire wire;
    // Width 10: 2 bytes a row; columns 0 and 9 are the second colour.
    wire.Rect(0, 0, 10, 1).Add({0x50, 0x01, 0x01, 1, 1, 1, 200, 200, 200, 0x80, 0x40});
    Viewer viewer(wire.bytes);
    viewer.Run();
    EXPECT_EQ(viewer.bitmap.Pixel(0, 0), Colour(200, 200, 200));
    EXPECT_EQ(viewer.bitmap.Pixel(1, 0), Colour(1, 1, 1));
    EXPECT_EQ(viewer.bitmap.Pixel(8, 0), Colour(1, 1, 1));
    EXPECT_EQ(viewer.bitmap.Pixel(9, 0), Colour(200, 200, 200));
}

TEST(TightDecoderTest, DataBelow12BytesHasNoLength) {
    // Copy filter at 8 bits: 11 pixels are 11 bytes, sent as they are; 12 go through zlib.
    const PixelFormat eight = test::Viewer8();
    DeflateStream stream;
    std::vector<uint8_t> twelve(12, 0x07);  // red at full in BGR233
    Wire wire;
    // 0xC0 is full blue in this format. The 11 bytes follow the control byte directly, so a
    // decoder looking for a length would take pixels for it.
    wire.Rect(0, 0, 11, 1).Add({0x00}).Add(std::vector<uint8_t>(11, 0xC0));
    wire.Rect(0, 1, 12, 1).Add({0x00}).Deflated(stream, twelve);
    Viewer viewer(wire.bytes, eight);
    EXPECT_EQ(viewer.Run(), 2);
    EXPECT_EQ(viewer.bitmap.Pixel(10, 0), Colour(0, 0, 255));
    EXPECT_EQ(viewer.bitmap.Pixel(11, 1), Colour(255, 0, 0));
}

TEST(TightDecoderTest, CompactLengths) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value;
    };
    const Case cases[] = {{{0x05}, 5}, {{0x90, 0x4E}, 10000}, {{0xFF, 0xFF, 0xFF}, 4194303}};
    for (const Case& c : cases) {
        DSFrameBitmap bitmap(4, 4);
        DSMemoryInStream in(c.bytes);
        DSRectDecoder decoder(in, bitmap, PixelFormat::TrueColour32());
        EXPECT_EQ(decoder.ReadCompactLen(), c.value);
        // Nothing may be left over: a length must take exactly as many bytes as its continuation
        // bits announce.
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

// The data holds differences from a prediction made of the left, upper and upper-left pixels, with
// missing neighbours counted as 0. Pixel (1, 0) is thus 10 + 2 = 12 and pixel (0, 1) is 10 + 1 =
// 11 in red.
TEST(TightDecoderTest, GradientFirstPixelIsItsData) {
    Wire wire;
    // 2 x 2 gradient, 12 bytes: needs zlib. Values: (10,20,30) (12,22,32) / (11,21,31) ...
    const std::vector<uint8_t> data = {10, 20, 30, 2, 2, 2, 1, 1, 1, 0, 0, 0};
    DeflateStream stream;
    wire.Rect(0, 0, 2, 2).Add({0x70, 0x02}).Deflated(stream, data);
    Viewer viewer(wire.bytes);
    viewer.Run();
    EXPECT_EQ(viewer.bitmap.Pixel(0, 0), Colour(10, 20, 30));
    EXPECT_EQ(viewer.bitmap.Pixel(1, 0), Colour(12, 22, 32));
    EXPECT_EQ(viewer.bitmap.Pixel(0, 1), Colour(11, 21, 31));
    // Predicted 12 + 11 - 10 = 13, data 0.
    EXPECT_EQ(viewer.bitmap.Pixel(1, 1), Colour(13, 23, 33));
}

std::vector<uint8_t> Jpeg(int width, int height) {
    std::vector<uint8_t> out(65536);
    // The width reaches the row callback through the context pointer, since the lambda captures
    // nothing. Blue is constant at 128, which gives the JPEG test a value to compare after lossy
    // coding.
    auto rows = [](void* context, int y, uint8_t* rgb) {
        for (int x = 0; x < *static_cast<int*>(context); ++x) {
            rgb[3 * x] = static_cast<uint8_t>(x * 4);
            rgb[3 * x + 1] = static_cast<uint8_t>(y * 4);
            rgb[3 * x + 2] = 128;
        }
    };
    // Compress fills the buffer and returns the length used, to which the buffer is then cut.
    out.resize(JpegCodec::Compress(width, height, 90, rows, &width, out));
    return out;
}

TEST(TightDecoderTest, JpegRectanglesDrawOnlyWhenTheyMatch) {
    const auto good = Jpeg(16, 16);
    const auto short_by_one = Jpeg(15, 16);
    // A frame header of a process libjpeg refuses.
    auto corrupt = good;
    // Finds the baseline frame marker 0xFF 0xC0 and makes it 0xC3, the lossless process. The
    // search starts behind the two bytes of the start marker, and the lengths in the file stay
    // intact.
    for (std::size_t i = 2; i + 1 < corrupt.size(); ++i) {
        if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xC0) {
            corrupt[i + 1] = 0xC3;
            break;
        }
    }
    auto sink = [](void*, int, const uint8_t*) {};
    ASSERT_EQ(JpegCodec::Decompress(corrupt, 16, 16, sink, nullptr),
              JpegCodec::DecodeResult::kCorrupt);
    // Cutting off the last quarter must be reported as truncated, a different result from the
    // corrupt header above.
    const auto large = Jpeg(64, 64);
    ASSERT_EQ(
        JpegCodec::Decompress(std::span(large).first(large.size() * 3 / 4), 64, 64, sink, nullptr),
        JpegCodec::DecodeResult::kTruncated);
    Wire wire;
    // The second picture is 15 pixels wide for a rectangle of 16 and the third has the altered
    // marker. Both must be skipped over by their length without drawing, and the fill at the end
    // comes out right only if the stream is still in step.
    wire.Rect(0, 0, 16, 16).Add({0x90}).CompactLength(good.size()).Add(good);
    wire.Rect(16, 0, 16, 16).Add({0x90}).CompactLength(short_by_one.size()).Add(short_by_one);
    wire.Rect(32, 0, 16, 16).Add({0x90}).CompactLength(corrupt.size()).Add(corrupt);
    wire.Rect(48, 0, 4, 4).Add({0x80, 1, 2, 3});
    Viewer viewer(wire.bytes);
    EXPECT_EQ(viewer.Run(), 4);  // every rectangle's data was consumed
    EXPECT_NE(viewer.bitmap.Pixel(8, 8), Colour(0, 0, 0));
    // JPEG is lossy, so blue is accepted within 8 of 128.
    EXPECT_NEAR(FrameBlue(viewer.bitmap.Pixel(8, 8)), 128, 8);
    // x = 23 lies inside the second rectangle; checking its 16 rows shows that no part of the
    // narrower picture was drawn before the mismatch was found.
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(viewer.bitmap.Pixel(16 + 7, y), Colour(0, 0, 0));
    }
    EXPECT_EQ(viewer.bitmap.Pixel(32, 0), Colour(0, 0, 0));
    EXPECT_EQ(viewer.bitmap.Pixel(48, 0), Colour(1, 2, 3));
}

TEST(TightDecoderTest, HostileRectanglesEndTheDecoding) {
    struct Case {
        const char* name;
        Wire wire;
    };
    Wire outside;
    // 60 + 10 = 70 passes the 64-pixel edge of the bitmap.
    outside.Rect(60, 60, 10, 10).Add({0x80, 1, 2, 3});
    Wire bad_type;
    bad_type.Rect(0, 0, 4, 4).Add({0xA0});
    Wire bad_filter;
    bad_filter.Rect(0, 0, 4, 4).Add({0x40, 0x03});
    Wire one_colour;
    // The size byte holds the number of colours less one, so 0x00 means a palette of one.
    one_colour.Rect(0, 0, 4, 4).Add({0x50, 0x01, 0x00, 1, 2, 3});
    Wire truncated;
    truncated.Rect(0, 0, 4, 4).Add({0x00}).CompactLength(100).Add({1, 2, 3});
    Wire huge_jpeg;
    // Announces 4194303 bytes of JPEG for a 4 x 4 rectangle, with none following.
    huge_jpeg.Rect(0, 0, 4, 4).Add({0x90, 0xFF, 0xFF, 0xFF});
    const Case cases[] = {{"outside the frame", outside}, {"unknown type", bad_type},
                          {"unknown filter", bad_filter}, {"palette of one", one_colour},
                          {"data ends early", truncated}, {"JPEG past the frame", huge_jpeg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Viewer for each case keeps one failure from affecting the next.
        Viewer viewer(c.wire.bytes);
        EXPECT_THROW(viewer.Run(), WarningException);
    }
}

// With last-rectangle support on, the encoder may divide the area as its content suggests, so it
// reports 0, meaning unknown. One colour still gives a single rectangle: 12 header bytes, the
// control byte and three colour bytes, 16 for the whole 640 x 480.
TEST(TightEncoderTest, SolidRectangleIsOneFill) {
    Frame frame(640, 480);
    frame.Fill(frame.Bounds(), Rgb(12, 34, 56));
    DSTightEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32(), 6, -1, true);
    EXPECT_EQ(encoder.NumCodedRects(frame.Bounds()), 0);
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    ASSERT_EQ(out.bytes.size(), 12u + 4);
    EXPECT_EQ(GetU16(out.bytes.data() + 4), 640);
    EXPECT_EQ(GetU16(out.bytes.data() + 6), 480);
    EXPECT_EQ(out.bytes[12], 0x80);
    EXPECT_EQ(out.bytes[13], 12);
    EXPECT_EQ(out.bytes[15], 56);
}

TEST(TightEncoderTest, WideRectangleSplitsAtTheMaximumWidth) {
    Frame frame = test::DesktopFrame(3000, 30);
    DSTightEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32(), 6, -1, false);
    // Without last-rectangle support the count has to be known in advance: 3000 pixels at no more
    // than 2048 make 2048 and 952.
    EXPECT_EQ(encoder.NumCodedRects(frame.Bounds()), 2);
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    Viewer unused({});
    // The frame is wider than Viewer's 64 x 64 bitmap, so the decoding is set up here at full
    // size.
    DSFrameBitmap bitmap(3000, 30);
    DSMemoryInStream in(out.bytes);
    DSRectDecoder decoder(in, bitmap, test::Viewer32());
    std::vector<int> widths;
    while (in.Remaining() > 0) {
        uint8_t h[12];
        in.ReadExact(h, 12);
        widths.push_back(GetU16(h + 4));
        EXPECT_EQ(GetU16(h + 6), 30);
        decoder.DecodeRect(GetS32(h + 8), GetU16(h), GetU16(h + 2), GetU16(h + 4), GetU16(h + 6));
    }
    EXPECT_EQ(widths, (std::vector<int>{2048, 952}));
}

// The control byte of the one rectangle the encoder made.
uint8_t ControlOf(const Frame& frame, int compress = 6, int quality = -1) {
    DSTightEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32(), compress, quality);
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    // Byte 12 speaks for the whole frame only if there is a single rectangle, so that is checked
    // by decoding.
    EXPECT_EQ(test::Decode(out.bytes, frame.width, frame.height, test::Viewer32()).rects, 1);
    return out.bytes.at(12);
}

// 0x00 means full-colour data on stream 0 with no filter byte; a palette would need the filter
// bit, 0x40. With 100 pixels, a third colour is already enough to drop the palette.
TEST(TightEncoderTest, ThreeColoursInASmallRectangleGoFullColour) {
    Frame frame(10, 10);
    frame.Fill(frame.Bounds(), Rgb(1, 1, 1));
    frame.Set(3, 3, Rgb(2, 2, 2));
    frame.Set(4, 4, Rgb(3, 3, 3));
    EXPECT_EQ(ControlOf(frame), 0x00);
}

// Both colours cover 16 pixels, and the top-left one, 9, becomes the background. Hextile settles
// such a tie the other way.
TEST(TightEncoderTest, TwoColoursTieToTheTopLeftColourAsBackground) {
    Frame frame(8, 4);
    frame.Fill(DSRect{0, 0, 8, 2}, Rgb(9, 9, 9));
    frame.Fill(DSRect{0, 2, 8, 4}, Rgb(7, 7, 7));
    DSTightEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32());
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    // Control, filter, size - 1, background, foreground, then 4 rows of one byte, uncompressed.
    ASSERT_EQ(out.bytes.size(), 12u + 3 + 6 + 4);
    EXPECT_EQ(out.bytes[12], 0x50);
    EXPECT_EQ(out.bytes[15], 9);
    EXPECT_EQ(out.bytes[18], 7);
    EXPECT_EQ(out.bytes[21], 0x00);
    // Bytes 21 to 24 are the four rows; byte 23 is row 2, the first row wholly in the foreground
    // colour.
    EXPECT_EQ(out.bytes[23], 0xFF);
}

// Eight pixels in two colours pack into one byte, so the row count is also the data size: 11 goes
// out as it is, 12 is deflated behind a length.
TEST(TightEncoderTest, TwelveBytesOfDataCarryALength) {
    for (int rows : {11, 12}) {
        Frame frame(8, rows);
        frame.Fill(frame.Bounds(), Rgb(0, 0, 0));
        for (int y = 0; y < rows; ++y) {
            frame.Set(y % 8, y, Rgb(255, 255, 255));
        }
        DSTightEncoder encoder;
        test::SetUp(encoder, frame, test::Viewer32(), 9);
        const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
        // Rectangle header, then control, filter and palette size, then two 3-byte colours.
        const std::size_t header = 12 + 3 + 6;
        if (rows == 11) {
            EXPECT_EQ(out.bytes.size(), header + 11);
        } else {
            // Twelve bytes deflate to fewer than 128, so the length is a single byte and can be
            // read directly.
            EXPECT_EQ(out.bytes.size(), header + 1 + out.bytes[header]);
        }
        EXPECT_EQ(test::Decode(out.bytes, 8, rows, test::Viewer32()).rects, 1);
    }
}

// A smooth 64 x 64 picture of about 200 colours.
Frame SmoothPicture() {
    Frame frame(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Neighbouring pixels differ by small steps, and the largest channel value is 163, so
            // nothing wraps.
            frame.Set(x, y, Rgb(60 + x + (y % 4), 80 + y + (x % 3), 100 + (x + y) / 2));
        }
    }
    return frame;
}

TEST(TightEncoderTest, SmoothPictureAtQuality2IsJpegAtLibjpegQuality15) {
    const Frame frame = SmoothPicture();
    DSTightEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32(), 6, 2);
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    ASSERT_EQ(out.bytes.at(12), 0x90);
    std::vector<uint8_t> expected(64 * 64 * 4);
    auto rows = [](void* context, int y, uint8_t* rgb) {
        // The callback only reads the frame, so casting away const to pass it as the context
        // changes nothing.
        const auto* f = static_cast<const Frame*>(context);
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = f->Get(x, y);
            rgb[3 * x] = static_cast<uint8_t>(p >> 16);
            rgb[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            rgb[3 * x + 2] = static_cast<uint8_t>(p);
        }
    };
    // Compresses the same pixels directly at quality 15. Equal bytes then show both which quality
    // the encoder chose and that it handed over the right colours.
    expected.resize(JpegCodec::Compress(64, 64, 15, rows, const_cast<Frame*>(&frame), expected));
    const std::size_t length_bytes = expected.size() > 0x3FFF ? 3 : expected.size() > 0x7F ? 2 : 1;
    // 13 is the rectangle header and the control byte; the length takes one to three bytes,
    // depending on the JPEG's size.
    ASSERT_EQ(out.bytes.size(), 13 + length_bytes + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.bytes.end() - expected.size()));
    // Without JPEG the same picture goes through the gradient filter.
    EXPECT_EQ(ControlOf(frame, 6, -1), 0x70);
}

TEST(TightEncoderTest, JpegRoundTripIsClose) {
    const Frame frame = SmoothPicture();
    DSTightEncoder encoder;
    test::SetUp(encoder, frame, test::Viewer32(), 6, 8);
    const auto out = test::EncodeRects(encoder, frame, {frame.Bounds()});
    const auto decoded = test::Decode(out.bytes, 64, 64, test::Viewer32());
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const FrameColour c = decoded.bitmap->Pixel(x, y);
            // Compares red only. The frame's top byte is 0, so shifting by 16 leaves red alone,
            // and the largest difference over the picture is kept.
            worst =
                std::max(worst, std::abs(FrameRed(c) - static_cast<int>(frame.Get(x, y) >> 16)));
        }
    }
    EXPECT_LT(worst, 24);
}

}  // namespace
}  // namespace torvex
