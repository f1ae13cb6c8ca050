/*
 * Drives a DSClientBuffer over a small test desktop. Paint changes the screen, GrabRect brings the
 * change into the current frame, and CheckChanges compares that frame with the shadow, reports the
 * tiles that differ and brings the shadow up to date. MarkSent and CopyShadow change the shadow
 * directly, and EncodeRect sends from it. The order paint, grab, check therefore matters in these
 * tests, except where the desktop shares its bits with the buffer.
 */
#include <gtest/gtest.h>

#include "deskshare/ds_client_buffer.h"
#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_tight_encoder.h"
#include "deskshare/rfb_constants.h"
#include "tests/deskshare/test_desktop.h"

namespace torvex {
namespace {

using test::TestDesktop;

// Every byte of the pixel at (x, y) becomes value.
void Paint(TestDesktop& t, int x, int y, uint8_t value) {
    // The multiplication repeats the value in all four bytes, 0x7F becoming 0x7F7F7F7F, so the
    // result is the same for pixels of one, two or four bytes.
    t.screen.FillRect(platform::Rect{x, y, x + 1, y + 1}, value * 0x01010101u);
}

TEST(DSClientBufferTest, OneChangedPixelGivesItsWholeTile) {
    for (bool with_bits : {false, true}) {
        SCOPED_TRACE(with_bits ? "shared bits" : "own frame");
        TestDesktop t(PixelFormat::TrueColour32(), 100, 80, with_bits);
        DSClientBuffer buffer(t.desktop);
        Paint(t, 40, 70, 0x7F);
        const DSRect all{0, 0, 100, 80};
        buffer.GrabRect(all);
        DSRegion changed;
        buffer.CheckChanges(changed, all);
        // Tiles are 32 pixels wide: column 40 falls in 32 to 64. Row 70 falls in the band that
        // starts at 64, which the frame's bottom edge cuts off at 80.
        EXPECT_EQ(changed.Rects(), (std::vector<DSRect>{{32, 64, 64, 80}}));
        DSRegion again;
        // No grab comes between the two checks, so an empty result shows that the first one
        // updated the shadow.
        buffer.CheckChanges(again, all);
        EXPECT_TRUE(again.IsEmpty());
    }
}

TEST(DSClientBufferTest, NarrowPixelsAreComparedFromAnAlignedEdge) {
    for (const PixelFormat& pf : {PixelFormat::ColourMap8(), PixelFormat::TrueColour16()}) {
        TestDesktop t(pf, 100, 80, false);
        DSClientBuffer buffer(t.desktop);
        Paint(t, 4, 0, 9);
        buffer.GrabRect(DSRect{0, 0, 100, 80});
        DSRegion changed;
        // The changed pixel at x = 4 lies just outside this area. The left edge moves back from 5
        // to 4 before the comparison, so the pixel is found, and the 32-pixel tile runs from there
        // to 36.
        buffer.CheckChanges(changed, DSRect{5, 0, 50, 10});
        EXPECT_EQ(changed.Rects(), (std::vector<DSRect>{{4, 0, 36, 10}}));
    }
}

// In RFB a zlib stream runs on from one rectangle to the next, so a viewer could not follow an
// encoder that started afresh in mid-connection. Comparing addresses shows that the same object
// comes back.
TEST(DSClientBufferTest, ZlibBasedEncodersAreParkedAndReused) {
    TestDesktop t(PixelFormat::TrueColour32(), 100, 80, false);
    DSClientBuffer buffer(t.desktop);
    ASSERT_TRUE(buffer.SetEncoding(ENC_TIGHT));
    DSEncoder* tight = buffer.Encoder();
    ASSERT_TRUE(buffer.SetEncoding(ENC_ZLIB));
    EXPECT_NE(buffer.Encoder(), tight);
    ASSERT_TRUE(buffer.SetEncoding(ENC_TIGHT));
    EXPECT_EQ(buffer.Encoder(), tight);

    // A refused encoding leaves no encoder at all, not the previous one, so the result must be
    // checked before Encoder() is used. A later valid choice recovers.
    EXPECT_FALSE(buffer.SetEncoding(3));
    EXPECT_EQ(buffer.Encoder(), nullptr);
    EXPECT_TRUE(buffer.SetEncoding(ENC_HEXTILE));
}

TEST(DSClientBufferTest, LevelsOutOfRangeFallBack) {
    TestDesktop t(PixelFormat::TrueColour32(), 100, 80, false);
    DSClientBuffer buffer(t.desktop);
    buffer.SetCompressLevel(12);
    EXPECT_EQ(buffer.CompressLevel(), 6);
    buffer.SetQualityLevel(10);
    EXPECT_EQ(buffer.QualityLevel(), -1);
    buffer.SetQualityLevel(4);
    // The level reaches the encoder already in use, without another SetEncoding.
    EXPECT_EQ(buffer.Encoder()->QualityLevel(), 4);
}

TEST(DSClientBufferTest, FramesAreRebuiltOnlyWhenTheyMust) {
    TestDesktop own(PixelFormat::TrueColour32(), 100, 80, false);
    DSClientBuffer kept(own.desktop);
    const uint8_t* shadow = kept.ShadowFrame();
    const uint8_t* current = kept.CurrentFrame();
    ASSERT_TRUE(kept.SetEncoding(ENC_HEXTILE));
    EXPECT_EQ(kept.ShadowFrame(), shadow);
    EXPECT_EQ(kept.CurrentFrame(), current);

    TestDesktop shared(PixelFormat::TrueColour32(), 100, 80, true);
    DSClientBuffer store(shared.desktop);
    EXPECT_EQ(store.CurrentFrame(), shared.desktop.Bits());
    // Leaves a difference between the shared bits and the shadow. If the encoding change kept the
    // old shadow, the check below would report this pixel's tile.
    Paint(shared, 1, 1, 0x55);
    store.GrabRect(DSRect{0, 0, 4, 4});
    ASSERT_TRUE(store.SetEncoding(ENC_ZLIB));
    // The shadow was taken afresh from the shared bits: nothing differs any more.
    DSRegion changed;
    store.CheckChanges(changed, DSRect{0, 0, 100, 80});
    EXPECT_TRUE(changed.IsEmpty());

    // A capture set up again is noticed by the next operation.
    shared.desktop.CloseCapture();
    ASSERT_TRUE(shared.desktop.OpenCapture());
    store.GrabRect(DSRect{0, 0, 100, 80});
    EXPECT_EQ(store.CurrentFrame(), shared.desktop.Bits());
}

TEST(DSClientBufferTest, EncodesTheShadowFrameClippedToTheFrame) {
    TestDesktop t(PixelFormat::TrueColour32(), 20, 10, false);
    DSClientBuffer buffer(t.desktop);
    ASSERT_TRUE(buffer.SetClientFormat(PixelFormat::TrueColour16()));
    DSMemoryOutStream connection;
    const std::size_t n = buffer.EncodeRect(DSRect{10, 5, 40, 40}, connection);
    // The rectangle is clipped to 10 by 5 pixels. A 12-byte rectangle header and 50 pixels of two
    // bytes make 112 bytes.
    EXPECT_EQ(n, 12u + 10 * 5 * 2);
    EXPECT_FALSE(buffer.SetClientFormat(PixelFormat{24, 24, 0, 1, 255, 255, 255, 16, 8, 0}));
    // Once a client format has been refused, nothing is written until a usable one is set.
    EXPECT_EQ(buffer.EncodeRect(DSRect{0, 0, 4, 4}, connection), 0u);
}

TEST(DSClientBufferTest, CopyShadowMovesOverlappingBlocks) {
    TestDesktop t(PixelFormat::ColourMap8(), 8, 8, false);
    DSClientBuffer buffer(t.desktop);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Each pixel gets its own value from 0 to 63, so a byte in the shadow tells which
            // pixel it came from.
            Paint(t, x, y, static_cast<uint8_t>(y * 8 + x));
        }
    }
    buffer.GrabRect(DSRect{0, 0, 8, 8});
    buffer.MarkSent(DSRect{0, 0, 8, 8});
    // Rows 2 and 3 are both source and destination. Copied from the top down, row 3 would be
    // overwritten before it was read, and row 5 would get 11 from row 1 instead of 27.
    buffer.CopyShadow(DSRect{0, 2, 4, 6}, 0, 0);  // down by two, overlapping
    EXPECT_EQ(buffer.ShadowFrame()[2 * 8 + 1], 1);
    EXPECT_EQ(buffer.ShadowFrame()[5 * 8 + 3], 3 * 8 + 3);
    // Here the order must be the reverse: copied from the bottom up, row 0 would get 17 instead of
    // 1.
    buffer.CopyShadow(DSRect{0, 0, 4, 4}, 0, 2);  // and back up
    EXPECT_EQ(buffer.ShadowFrame()[0 * 8 + 1], 1);
    EXPECT_EQ(buffer.ShadowFrame()[3 * 8 + 3], 3 * 8 + 3);
}

}  // namespace
}  // namespace torvex
