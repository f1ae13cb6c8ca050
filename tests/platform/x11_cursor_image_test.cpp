#include "platform/desktop/x11_cursor_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvex::platform {
namespace {

bool Bit(const CursorImage& cursor, int row, int x) {
    return (cursor.mask[static_cast<std::size_t>(row) * cursor.MaskRowBytes() + x / 8] >>
            (7 - x % 8)) &
           1;
}

TEST(X11CursorImageTest, BlackAndWhiteMakeAMonochromeCursor) {
    // Black, white, transparent.
    const CursorImage cursor = CursorFromArgb({0xFF000000, 0xFFFFFFFF, 0x00000000}, 3, 1, 1, 0);
    EXPECT_FALSE(cursor.IsColour());
    EXPECT_EQ(cursor.hotspot_x, 1);
    ASSERT_EQ(cursor.mask.size(), static_cast<std::size_t>(cursor.MaskRowBytes()) * 2);
    EXPECT_FALSE(Bit(cursor, 0, 0));
    EXPECT_FALSE(Bit(cursor, 0, 1));
    EXPECT_TRUE(Bit(cursor, 0, 2));
    EXPECT_FALSE(Bit(cursor, 1, 0));
    EXPECT_TRUE(Bit(cursor, 1, 1));
    EXPECT_FALSE(Bit(cursor, 1, 2));
}

TEST(X11CursorImageTest, OtherColoursMakeAColourCursorOpaqueFromHalfAlpha) {
    // Half-transparent premultiplied brown, a faint red, and opaque blue.
    const CursorImage cursor = CursorFromArgb({0x80402010, 0x40400000, 0xFF0000FF}, 3, 1, 0, 0);
    ASSERT_TRUE(cursor.IsColour());
    EXPECT_EQ(cursor.colours, (std::vector<uint32_t>{0x7F3F1F, 0xFF0000, 0x0000FF}));
    EXPECT_FALSE(Bit(cursor, 0, 0));
    EXPECT_TRUE(Bit(cursor, 0, 1));
    EXPECT_FALSE(Bit(cursor, 0, 2));
}

TEST(X11CursorImageTest, TooFewPixelsGiveNoCursor) {
    EXPECT_EQ(CursorFromArgb({0xFF000000}, 2, 2, 0, 0).width, 0);
}

}  // namespace
}  // namespace torvex::platform
