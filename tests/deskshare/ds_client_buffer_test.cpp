#include <gtest/gtest.h>

#include <cstring>

#include "deskshare/ds_client_buffer.h"
#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_tight_encoder.h"
#include "deskshare/rfb_constants.h"

namespace torvex {
namespace {

DSFrameFormat Format(const PixelFormat& pf, int width = 100, int height = 80) {
    return DSFrameFormat{static_cast<uint16_t>(width), static_cast<uint16_t>(height), pf};
}

void Paint(DSDesktop& desktop, int x, int y, uint8_t value) {
    const auto& f = desktop.GetFrameFormat();
    const int bytes = f.format.BytesPerPixel();
    std::memset(desktop.Screen().data() + (static_cast<std::size_t>(y) * f.width + x) * bytes,
                value, bytes);
}

TEST(DSClientBufferTest, OneChangedPixelGivesItsWholeTile) {
    for (bool with_bits : {false, true}) {
        SCOPED_TRACE(with_bits ? "shared bits" : "own frame");
        DSDesktop desktop(Format(PixelFormat::TrueColour32()), with_bits);
        DSClientBuffer buffer(desktop);
        Paint(desktop, 40, 70, 0x7F);
        const DSRect all{0, 0, 100, 80};
        buffer.GrabRect(all);
        DSRegion changed;
        buffer.CheckChanges(changed, all);
        EXPECT_EQ(changed.Rects(), (std::vector<DSRect>{{32, 64, 64, 80}}));
        DSRegion again;
        buffer.CheckChanges(again, all);
        EXPECT_TRUE(again.IsEmpty());
    }
}

TEST(DSClientBufferTest, NarrowPixelsAreComparedFromAnAlignedEdge) {
    for (const PixelFormat& pf : {PixelFormat::ColourMap8(), PixelFormat::TrueColour16()}) {
        DSDesktop desktop(Format(pf), false);
        DSClientBuffer buffer(desktop);
        Paint(desktop, 4, 0, 9);
        buffer.GrabRect(DSRect{0, 0, 100, 80});
        DSRegion changed;
        buffer.CheckChanges(changed, DSRect{5, 0, 50, 10});
        EXPECT_EQ(changed.Rects(), (std::vector<DSRect>{{4, 0, 36, 10}}));
    }
}

TEST(DSClientBufferTest, ZlibBasedEncodersAreParkedAndReused) {
    DSDesktop desktop(Format(PixelFormat::TrueColour32()), false);
    DSClientBuffer buffer(desktop);
    ASSERT_TRUE(buffer.SetEncoding(ENC_TIGHT));
    DSEncoder* tight = buffer.Encoder();
    ASSERT_TRUE(buffer.SetEncoding(ENC_ZLIB));
    EXPECT_NE(buffer.Encoder(), tight);
    ASSERT_TRUE(buffer.SetEncoding(ENC_TIGHT));
    EXPECT_EQ(buffer.Encoder(), tight);

    EXPECT_FALSE(buffer.SetEncoding(3));
    EXPECT_EQ(buffer.Encoder(), nullptr);
    EXPECT_TRUE(buffer.SetEncoding(ENC_HEXTILE));
}

TEST(DSClientBufferTest, LevelsOutOfRangeFallBack) {
    DSDesktop desktop(Format(PixelFormat::TrueColour32()), false);
    DSClientBuffer buffer(desktop);
    buffer.SetCompressLevel(12);
    EXPECT_EQ(buffer.CompressLevel(), 6);
    buffer.SetQualityLevel(10);
    EXPECT_EQ(buffer.QualityLevel(), -1);
    buffer.SetQualityLevel(4);
    EXPECT_EQ(buffer.Encoder()->QualityLevel(), 4);
}

TEST(DSClientBufferTest, FramesAreRebuiltOnlyWhenTheyMust) {
    DSDesktop own(Format(PixelFormat::TrueColour32()), false);
    DSClientBuffer kept(own);
    const uint8_t* shadow = kept.ShadowFrame();
    const uint8_t* current = kept.CurrentFrame();
    ASSERT_TRUE(kept.SetEncoding(ENC_HEXTILE));
    EXPECT_EQ(kept.ShadowFrame(), shadow);
    EXPECT_EQ(kept.CurrentFrame(), current);

    DSDesktop shared(Format(PixelFormat::TrueColour32()), true);
    DSClientBuffer store(shared);
    EXPECT_EQ(store.CurrentFrame(), shared.Bits());
    Paint(shared, 1, 1, 0x55);
    store.GrabRect(DSRect{0, 0, 4, 4});
    ASSERT_TRUE(store.SetEncoding(ENC_ZLIB));
    // The shadow was taken afresh from the shared bits: nothing differs any more.
    DSRegion changed;
    store.CheckChanges(changed, DSRect{0, 0, 100, 80});
    EXPECT_TRUE(changed.IsEmpty());

    // A rebuilt desktop is noticed by the next operation.
    shared.Rebuild();
    store.GrabRect(DSRect{0, 0, 100, 80});
    EXPECT_EQ(store.CurrentFrame(), shared.Bits());
}

TEST(DSClientBufferTest, EncodesTheShadowFrameClippedToTheFrame) {
    DSDesktop desktop(Format(PixelFormat::TrueColour32(), 20, 10), false);
    DSClientBuffer buffer(desktop);
    ASSERT_TRUE(buffer.SetClientFormat(PixelFormat::TrueColour16()));
    DSMemoryOutStream connection;
    const std::size_t n = buffer.EncodeRect(DSRect{10, 5, 40, 40}, connection);
    EXPECT_EQ(n, 12u + 10 * 5 * 2);
    EXPECT_FALSE(buffer.SetClientFormat(PixelFormat{24, 24, 0, 1, 255, 255, 255, 16, 8, 0}));
    EXPECT_EQ(buffer.EncodeRect(DSRect{0, 0, 4, 4}, connection), 0u);
}

TEST(DSClientBufferTest, CopyShadowMovesOverlappingBlocks) {
    DSDesktop desktop(Format(PixelFormat::ColourMap8(), 8, 8), false);
    DSClientBuffer buffer(desktop);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            Paint(desktop, x, y, static_cast<uint8_t>(y * 8 + x));
        }
    }
    buffer.GrabRect(DSRect{0, 0, 8, 8});
    buffer.MarkSent(DSRect{0, 0, 8, 8});
    buffer.CopyShadow(DSRect{0, 2, 4, 6}, 0, 0);  // down by two, overlapping
    EXPECT_EQ(buffer.ShadowFrame()[2 * 8 + 1], 1);
    EXPECT_EQ(buffer.ShadowFrame()[5 * 8 + 3], 3 * 8 + 3);
    buffer.CopyShadow(DSRect{0, 0, 4, 4}, 0, 2);  // and back up
    EXPECT_EQ(buffer.ShadowFrame()[0 * 8 + 1], 1);
    EXPECT_EQ(buffer.ShadowFrame()[3 * 8 + 3], 3 * 8 + 3);
}

}  // namespace
}  // namespace torvex
