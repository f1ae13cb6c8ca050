/*
 * Checks the cursor at both ends of a desktop share: the sender encodes its shape or draws it into
 * its own frame, and the viewer draws it over decoded pixels and takes it out again. The shape
 * tests join the two ends by feeding the bytes DSClientBuffer wrote to a DSRectDecoder and looking
 * at the resulting bitmap. The soft cursor tests leave the sender out and use hand-made rectangles
 * or direct calls on the decoder's cursor. Bytes must be fed before decoding starts, since a short
 * read fails instead of waiting.
 */
#include <gtest/gtest.h>

#include <thread>

#include "deskshare/ds_client_buffer.h"
#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_rect_decoder.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"
#include "deskshare/viewer_exception.h"
#include "tests/deskshare/test_desktop.h"
#include "tests/deskshare/test_frames.h"

namespace torvex {
namespace {

using test::Viewer16;
using test::Viewer32;

// The backdrop. It differs from the black and white that shapes and rectangles use, so a pixel's
// colour tells who drew it last.
constexpr FrameColour kGrey = MakeFrameColour(128, 128, 128);
constexpr FrameColour kBlack = MakeFrameColour(0, 0, 0);
constexpr FrameColour kWhite = MakeFrameColour(255, 255, 255);

using test::TestDesktop;

// Bits run from the highest down: x = 10 is in byte 1 of its row, under 0x80 >> 2 = 0x20. The mask
// must already have its full size.
void SetBit(std::vector<uint8_t>& mask, int row_bytes, int x, int y, bool on) {
    uint8_t& byte = mask[static_cast<std::size_t>(y) * row_bytes + x / 8];
    const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
    byte = on ? byte | bit : byte & ~bit;
}

// A 32 x 32 monochrome cursor, transparent but for an I-beam of screen-inverting pixels in
// column 15 (rows 4 to 27), one black pixel at (0, 0) and one white at (1, 0).
platform::CursorImage IBeam() {
    platform::CursorImage cursor;
    cursor.width = 32;
    cursor.height = 32;
    cursor.hotspot_x = 15;
    cursor.hotspot_y = 15;
    const int row_bytes = cursor.MaskRowBytes();
    // 64 rows for a cursor 32 high: the AND mask fills the first 32 and the XOR mask the next 32,
    // hence the 32 + y below.
    cursor.mask.assign(static_cast<std::size_t>(row_bytes) * 64, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool beam = x == 15 && y >= 4 && y < 28;
            const bool painted = y == 0 && x < 2;
            // A clear AND bit makes the pixel opaque, black with XOR 0 and white with XOR 1. A set
            // AND bit keeps the screen with XOR 0 and inverts it with XOR 1. So (0, 0) is 0/0, (1,
            // 0) is 0/1, the beam is 1/1 and the rest is 1/0.
            SetBit(cursor.mask, row_bytes, x, y, !painted);                         // AND
            SetBit(cursor.mask, row_bytes, x, 32 + y, beam || (y == 0 && x == 1));  // XOR
        }
    }
    return cursor;
}

// A 3 x 2 colour cursor: red, then a transparent pixel whose colour would invert the screen,
// then transparent; the second row opaque blue.
platform::CursorImage Arrow() {
    platform::CursorImage cursor;
    cursor.width = 3;
    cursor.height = 2;
    // Each row takes two bytes here. In the first row the leading clear bit makes pixel 0 opaque
    // and the two set bits make pixels 1 and 2 transparent; it is the colour under pixel 1 that
    // turns it into an inverting one.
    cursor.mask = {0b01100000, 0, 0b00000000, 0};
    cursor.colours = {0xFF0000, 0x00FF00, 0, 0x0000FF, 0x0000FF, 0x0000FF};
    return cursor;
}

// Builds the 12 bytes in front of each rectangle: four 16-bit numbers and a signed encoding, high
// byte first. The cast keeps the bits of a negative encoding, so -240 goes out as FF FF FF 10.
// Cursor shapes carry their hotspot in x and y.
std::vector<uint8_t> Header(int x, int y, int w, int h, int32_t encoding) {
    std::vector<uint8_t> out(kRectHeaderSize);
    PutU16(out.data(), x);
    PutU16(out.data() + 2, y);
    PutU16(out.data() + 4, w);
    PutU16(out.data() + 6, h);
    PutU32(out.data() + 8, static_cast<uint32_t>(encoding));
    return out;
}

// A connection that is handed the server's bytes as they come.
class FeedStream : public DSInStream {
public:
    void Feed(const std::vector<uint8_t>& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    bool ReadExact(void* buffer, std::size_t length) override {
        // The position never passes the end, so the subtraction cannot wrap. A read that is too
        // long takes nothing and leaves the position where it was.
        if (data_.size() - position_ < length) {
            return false;
        }
        std::memcpy(buffer, data_.data() + position_, length);
        position_ += length;
        return true;
    }
    bool Empty() const { return position_ == data_.size(); }

private:
    std::vector<uint8_t> data_;
    std::size_t position_ = 0;
};

// Decodes every rectangle of the bytes, headers included.
void DecodeAll(const std::vector<uint8_t>& bytes, DSRectDecoder& decoder, FeedStream& in) {
    in.Feed(bytes);
    // Ends properly only if the decoder takes exactly the body of each rectangle; one byte too
    // many or too few would shift the next header.
    while (!in.Empty()) {
        uint8_t h[kRectHeaderSize];
        ASSERT_TRUE(in.ReadExact(h, sizeof(h)));
        // The encoding comes last in the header but first in the call.
        decoder.DecodeRect(GetS32(h + 8), GetU16(h), GetU16(h + 2), GetU16(h + 4), GetU16(h + 6));
    }
}

std::vector<uint8_t> RawRect(int x, int y, int w, int h, uint32_t pixel) {
    std::vector<uint8_t> out = Header(x, y, w, h, ENC_RAW);
    for (int i = 0; i < w * h; ++i) {
        // Four bytes per pixel, lowest first, with a zero for the unused top byte: 0xFF0000
        // becomes 00 00 FF 00. This suits only a decoder set up with Viewer32.
        out.insert(out.end(), {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                               static_cast<uint8_t>(pixel >> 16), 0});
    }
    return out;
}

// An image the soft cursor draws: w x h of one colour, every pixel shown.
void SolidShape(SoftCursor& cursor, int w, int h, FrameColour colour, int hx = 0, int hy = 0) {
    // The last list holds one byte per pixel, unlike the bit masks of the platform cursor and of
    // the wire.
    cursor.SetShape(w, h, hx, hy, std::vector<FrameColour>(static_cast<std::size_t>(w) * h, colour),
                    std::vector<uint8_t>(static_cast<std::size_t>(w) * h, 1));
}

TEST(CursorShapeTest, MonochromeCursorArrivesWithItsInvertingPixelsOpaqueBlack) {
    TestDesktop t(PixelFormat::TrueColour32(), 64, 64, false);
    t.screen.ShowCursor(t.screen.AddCursor(IBeam()));
    DSClientBuffer buffer(t.desktop);
    buffer.SetXCursor(true);
    ASSERT_TRUE(buffer.CursorShapeChanged());
    DSMemoryOutStream out;
    ASSERT_TRUE(buffer.SendCursorShape(out));
    // 12 header bytes, 6 for the two colours, then two bit masks of 32 rows by 4 bytes, 128 each.
    ASSERT_EQ(out.bytes.size(), 12u + 6 + 2 * 128);
    // Hotspot (15, 15), size 32 by 32, the encoding, then black as foreground and white as
    // background.
    EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 18),
              (std::vector<uint8_t>{0, 15, 0, 15, 0, 32, 0, 32, 0xFF, 0xFF, 0xFF, 0x10, 0, 0, 0,
                                    255, 255, 255}));

    DSFrameBitmap bitmap(64, 64);
    bitmap.FillRect(bitmap.Bounds(), kGrey);
    FeedStream in;
    DSRectDecoder decoder(in, bitmap, Viewer32());
    DecodeAll(out.bytes, decoder, in);
    // The position travels in x and y of a rectangle without size or body, so nothing is read from
    // the stream. The hotspot is taken off: 30 - 15 = 15.
    decoder.DecodeRect(ENC_POINTER_POS, 30, 30, 0, 0);
    // The image's (0, 0) now lies at (15, 15).
    EXPECT_EQ(bitmap.Pixel(15, 15), kBlack);
    EXPECT_EQ(bitmap.Pixel(16, 15), kWhite);
    EXPECT_EQ(bitmap.Pixel(17, 15), kGrey);
    for (int y = 0; y < 32; ++y) {
        // Column 15 of the image lies at x = 30. The inverting rows 4 to 27 show as black, and the
        // rows above and below leave the backdrop.
        EXPECT_EQ(bitmap.Pixel(30, 15 + y), y >= 4 && y < 28 ? kBlack : kGrey) << y;
    }
}

TEST(CursorShapeTest, RichCursorArrivesInTheViewersFormat) {
    TestDesktop t(PixelFormat::TrueColour32(), 64, 64, false);
    t.screen.ShowCursor(t.screen.AddCursor(Arrow()));
    DSClientBuffer buffer(t.desktop);
    ASSERT_TRUE(buffer.SetClientFormat(Viewer16()));
    buffer.SetXCursor(true);  // a colour cursor still goes as pixels
    buffer.SetRichCursor(true);
    DSMemoryOutStream out;
    ASSERT_TRUE(buffer.SendCursorShape(out));
    EXPECT_EQ(GetS32(out.bytes.data() + 8), ENC_RICH_CURSOR);
    // Six pixels of 2 bytes in the viewer's 16-bit format, then one mask byte for each of the two
    // rows; the platform mask used two per row.
    ASSERT_EQ(out.bytes.size(), 12u + 6 * 2 + 2);

    DSFrameBitmap bitmap(8, 8);
    bitmap.FillRect(bitmap.Bounds(), kGrey);
    FeedStream in;
    DSRectDecoder decoder(in, bitmap, Viewer16());
    DecodeAll(out.bytes, decoder, in);
    EXPECT_EQ(bitmap.Pixel(0, 0), MakeFrameColour(255, 0, 0));
    // The inverting pixel arrives as opaque black although its mask bit said transparent; the
    // plainly transparent one beside it leaves the backdrop.
    EXPECT_EQ(bitmap.Pixel(1, 0), kBlack);
    EXPECT_EQ(bitmap.Pixel(2, 0), kGrey);
    EXPECT_EQ(bitmap.Pixel(1, 1), MakeFrameColour(0, 0, 255));
}

TEST(CursorShapeTest, ShapeIsAnnouncedOncePerCursorAndOnlyToViewersThatTakeShapes) {
    TestDesktop t(PixelFormat::TrueColour32(), 64, 64, false);
    const platform::CursorHandle beam = t.screen.AddCursor(IBeam());
    const platform::CursorHandle arrow = t.screen.AddCursor(Arrow());
    t.screen.ShowCursor(beam);
    DSClientBuffer buffer(t.desktop);
    DSMemoryOutStream out;
    EXPECT_FALSE(buffer.CursorShapeChanged());
    // With neither form of shape switched on, sending writes nothing and says so by its result.
    EXPECT_FALSE(buffer.SendCursorShape(out));
    EXPECT_TRUE(out.bytes.empty());

    buffer.SetRichCursor(true);
    EXPECT_TRUE(buffer.CursorShapeChanged());
    // Asking is what marks the cursor as announced, so a second call for the same cursor says no.
    EXPECT_FALSE(buffer.CursorShapeChanged());
    t.screen.ShowCursor(arrow);
    EXPECT_TRUE(buffer.CursorShapeChanged());
    // Switching a form on forgets the cursor, so the viewer hears of it again.
    buffer.SetXCursor(true);
    EXPECT_TRUE(buffer.CursorShapeChanged());

    buffer.SendEmptyCursorShape(out);
    buffer.SetXCursor(false);
    buffer.SendEmptyCursorShape(out);
    // An empty shape is a bare header with zero hotspot and size. While both forms are on it goes
    // out in the X form, ending in 0x10; once that is off, in the rich form, ending in 0x11.
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x10,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x11}));
}

TEST(CursorShapeTest, RedrawCursorTakesTheOldCursorOutAndDrawsItAtThePointer) {
    for (bool with_bits : {false, true}) {
        SCOPED_TRACE(with_bits ? "shared bits" : "own frame");
        TestDesktop t(PixelFormat::TrueColour32(), 100, 80, with_bits);
        t.screen.FillRect(platform::Rect{0, 0, 100, 80}, 0x11111111);
        platform::CursorImage black;
        black.width = 4;
        black.height = 4;
        // Eight rows are the AND and XOR halves of a cursor 4 high. With both halves zero, all 16
        // pixels are opaque black.
        black.mask.assign(static_cast<std::size_t>(black.MaskRowBytes()) * 8, 0);
        t.screen.ShowCursor(t.screen.AddCursor(black));
        DSClientBuffer buffer(t.desktop);
        // Fills the frame with the screen before a cursor is drawn into it.
        buffer.GrabRect(DSRect{0, 0, 100, 80});
        // Asks for the current frame at each call. A row is 100 pixels of 4 bytes, so (13, 13) is
        // at byte 1313 * 4 = 5252.
        auto pixel = [&](int x, int y) {
            return test::LittleEndian32(buffer.CurrentFrame() + (y * 100 + x) * 4);
        };

        t.screen.PutPointer(10, 10);
        EXPECT_EQ(buffer.RedrawCursor(), (DSRect{10, 10, 14, 14}));
        EXPECT_EQ(pixel(10, 10), 0u);
        t.screen.PutPointer(98, 78);
        // Right and bottom are exclusive and cut at the frame: 98 + 4 = 102 becomes 100. The
        // result names the new place alone, though the old one at (10, 10) has been restored too.
        EXPECT_EQ(buffer.RedrawCursor(), (DSRect{98, 78, 100, 80}));
        EXPECT_EQ(pixel(10, 10), 0x11111111u);
        EXPECT_EQ(pixel(13, 13), 0x11111111u);
        EXPECT_EQ(pixel(99, 79), 0u);
        EXPECT_EQ(pixel(97, 79), 0x11111111u);
    }
}

// A decoder over a grey 64 by 64 bitmap. The cursor is the decoder's own, so direct calls on it
// and decoded rectangles work on the same saved background.
class SoftCursorTest : public ::testing::Test {
protected:
    SoftCursorTest() { bitmap_.FillRect(bitmap_.Bounds(), kGrey); }

    void Decode(const std::vector<uint8_t>& bytes) { DecodeAll(bytes, decoder_, in_); }
    // Right and bottom are exclusive, so DSRect{10, 10, 14, 14} covers 16 pixels.
    int Count(FrameColour colour, const DSRect& area) {
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                count += bitmap_.Pixel(x, y) == colour ? 1 : 0;
            }
        }
        return count;
    }

    // The order of these members matters: the decoder refers to the bitmap and the stream, and the
    // cursor reference is taken from the decoder.
    DSFrameBitmap bitmap_{64, 64};
    FeedStream in_;
    DSRectDecoder decoder_{in_, bitmap_, Viewer32()};
    SoftCursor& cursor_ = decoder_.Cursor();
};

TEST_F(SoftCursorTest, RectangleDrawnUnderTheCursorKeepsItsPixelsWhenTheCursorMoves) {
    SolidShape(cursor_, 4, 4, kBlack);
    cursor_.Move(10, 10);
    Decode(RawRect(8, 8, 8, 8, 0xFFFFFF));
    EXPECT_TRUE(cursor_.IsShown());
    // The white rectangle covers the whole cursor, yet the cursor is still on top, in its place
    // and nowhere else.
    EXPECT_EQ(Count(kBlack, bitmap_.Bounds()), 16);
    EXPECT_EQ(Count(kBlack, DSRect{10, 10, 14, 14}), 16);
    cursor_.Move(40, 40);
    // All 64 are white only if the background saved under the cursor was renewed by the rectangle;
    // the old one would put back 16 grey pixels.
    EXPECT_EQ(Count(kWhite, DSRect{8, 8, 16, 16}), 64);
}

TEST_F(SoftCursorTest, CopyRectDoesNotCarryTheCursorAlong) {
    SolidShape(cursor_, 4, 4, kBlack);
    cursor_.Move(2, 2);
    std::vector<uint8_t> copy = Header(30, 30, 10, 10, ENC_COPYRECT);
    // The body is the source position, here (0, 0). The 10 by 10 source therefore contains the
    // cursor at (2, 2).
    copy.insert(copy.end(), {0, 0, 0, 0});
    Decode(copy);
    EXPECT_EQ(Count(kGrey, DSRect{30, 30, 40, 40}), 100);
    EXPECT_EQ(Count(kBlack, DSRect{2, 2, 6, 6}), 16);
}

TEST_F(SoftCursorTest, CursorPartlyOutsideTheFrameDrawsAndRestoresOnlyItsInside) {
    const std::vector<FrameColour> before = bitmap_.Pixels();
    SolidShape(cursor_, 8, 8, kBlack, 4, 4);
    cursor_.Move(0, 62);
    // With hotspot (4, 4) the image starts at (-4, 58), so 4 of its columns and 6 of its rows fall
    // inside the frame.
    EXPECT_EQ(Count(kBlack, bitmap_.Bounds()), 4 * 6);
    EXPECT_EQ(Count(kBlack, DSRect{0, 58, 4, 64}), 4 * 6);
    cursor_.Move(32, 32);
    cursor_.Free();
    EXPECT_FALSE(cursor_.IsSet());
    EXPECT_EQ(bitmap_.Pixels(), before);
}

TEST_F(SoftCursorTest, HotspotAndPointerPositionStayInsideImageAndFrame) {
    DSFrameBitmap large(1024, 768);
    large.FillRect(large.Bounds(), kGrey);
    FeedStream in;
    DSRectDecoder decoder(in, large, Viewer32());
    // The hotspot x of 40 lies outside an image 32 wide and is brought back to 31; the pointer
    // sent below is held to the last pixel in the same way.
    std::vector<uint8_t> shape = Header(40, 3, 32, 32, ENC_X_CURSOR);
    shape.insert(shape.end(), {0, 0, 0, 255, 255, 255});
    shape.insert(shape.end(), 128, 0xFF);  // all foreground
    shape.insert(shape.end(), 128, 0xFF);  // all shown
    DecodeAll(shape, decoder, in);
    decoder.DecodeRect(ENC_POINTER_POS, 5000, 5000, 0, 0);
    // Hotspot (31, 3) at (1023, 767): the image starts at (992, 764).
    EXPECT_EQ(large.Pixel(992, 764), kBlack);
    EXPECT_EQ(large.Pixel(991, 764), kGrey);
    EXPECT_EQ(large.Pixel(992, 763), kGrey);
    EXPECT_EQ(large.Pixel(1023, 767), kBlack);
}

TEST_F(SoftCursorTest, EmptyShapeRemovesTheCursorAndHostileShapesEndTheDecoding) {
    SolidShape(cursor_, 4, 4, kBlack);
    // A shape of no size takes the cursor away, even one that was set directly.
    Decode(Header(0, 0, 0, 0, ENC_RICH_CURSOR));
    EXPECT_FALSE(cursor_.IsSet());
    EXPECT_EQ(Count(kGrey, bitmap_.Bounds()), 64 * 64);

    // Larger than a frame of this size could ever need, and cut short.
    in_.Feed(Header(0, 0, 4096, 4096, ENC_RICH_CURSOR));
    // The header was fed just above, so Decode has nothing to add and only runs the decoder.
    EXPECT_THROW(Decode({}), WarningException);
    FeedStream short_in;
    DSRectDecoder decoder(short_in, bitmap_, Viewer32());
    // Five of the six colour bytes, so the first read for the shape already falls short. The
    // header is not needed because DecodeRect is called directly.
    short_in.Feed({0, 0, 0, 255, 255});
    EXPECT_THROW(decoder.DecodeRect(ENC_X_CURSOR, 0, 0, 8, 8), WarningException);
}

TEST_F(SoftCursorTest, ShapesAreReadAndThrownAwayWhenTheViewerDropsThem) {
    decoder_.DropCursorShapes(true);
    // Both kinds of shape, each followed by a rectangle that must still be read in step.
    std::vector<uint8_t> update = Header(1, 1, 9, 2, ENC_X_CURSOR);
    // Two colours of 3 bytes, then two masks of 2 rows; 9 pixels need 2 bytes per row, which makes
    // 14 bytes in all.
    update.insert(update.end(), 6 + 2 * 4, 0xFF);
    const std::vector<uint8_t> first = RawRect(0, 0, 1, 1, 0xFFFFFF);
    update.insert(update.end(), first.begin(), first.end());
    const std::vector<uint8_t> rich = Header(0, 0, 3, 2, ENC_RICH_CURSOR);
    update.insert(update.end(), rich.begin(), rich.end());
    // Six pixels of 4 bytes and one mask byte for each of 2 rows. Zeros would show as black if the
    // shape were drawn, which the last check rules out.
    update.insert(update.end(), 3 * 2 * 4 + 2, 0x00);
    const std::vector<uint8_t> second = RawRect(5, 5, 1, 1, 0xFFFFFF);
    update.insert(update.end(), second.begin(), second.end());
    Decode(update);
    EXPECT_FALSE(cursor_.IsSet());
    // Both single white pixels arrive only if each dropped shape was read to its exact end.
    EXPECT_EQ(Count(kWhite, bitmap_.Bounds()), 2);
    EXPECT_EQ(Count(kBlack, bitmap_.Bounds()), 0);
}

TEST_F(SoftCursorTest, LocalPointerMovesWhileRectanglesAreDecoded) {
    SolidShape(cursor_, 4, 4, kBlack);
    std::vector<uint8_t> update;
    for (int i = 0; i < 200; ++i) {
        // The corner stays below 56, so a rectangle 8 wide and high always fits into 64.
        const std::vector<uint8_t> rect = RawRect((i * 7) % 56, (i * 5) % 56, 8, 8, 0xFFFFFF);
        update.insert(update.end(), rect.begin(), rect.end());
    }
    // Moves the cursor from a second thread while this one decodes into the same bitmap. If
    // saving, drawing and restoring could mix with a rectangle being written, black pixels would
    // be left behind.
    std::thread window([this] {
        for (int i = 0; i < 2000; ++i) {
            // One pixel per step along a row, and a new row every 64 steps: i = 130 gives (2, 2).
            // Near the right and bottom edges the cursor is cut off.
            cursor_.Move(i % 64, (i / 64) % 64);
        }
    });
    Decode(update);
    // The bitmap is read only after the other thread has ended.
    window.join();
    cursor_.Move(60, 60);
    cursor_.Free();
    // Without the cursor, nothing but the backdrop and the decoded rectangles is left.
    EXPECT_EQ(Count(kBlack, bitmap_.Bounds()), 0);
}

}  // namespace
}  // namespace torvex
