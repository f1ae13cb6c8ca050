/*
 * Checks how DSRegion combines rectangles and in which order it gives them back. Rectangles are
 * left, top, right, bottom with the right and bottom edges outside, so pieces that share an edge
 * touch without overlapping.
 */
#include <gtest/gtest.h>

#include "deskshare/ds_region.h"

namespace torvex {
namespace {

TEST(DSRegionTest, RectanglesComeBottomBandFirstRightToLeft) {
    DSRegion region;
    region.AddRect(DSRect{0, 0, 10, 10});
    region.AddRect(DSRect{20, 0, 30, 10});
    region.AddRect(DSRect{0, 20, 30, 30});
    std::vector<DSRect> list;
    ASSERT_TRUE(region.GetRects(list));
    // GetRects lists the bottom band first and goes right to left within a band; Rects, used
    // below, goes top down and left to right.
    EXPECT_EQ(list, (std::vector<DSRect>{{0, 20, 30, 30}, {20, 0, 30, 10}, {0, 0, 10, 10}}));
    DSRegion empty;
    std::vector<DSRect> none;
    EXPECT_FALSE(empty.GetRects(none));
}

TEST(DSRegionTest, OperationsKeepBandsMinimal) {
    DSRegion a;
    a.AddRect(DSRect{0, 0, 10, 10});
    a.AddRect(DSRect{0, 10, 10, 20});  // joins the band above
    EXPECT_EQ(a.Rects(), (std::vector<DSRect>{{0, 0, 10, 20}}));

    DSRegion hole;
    hole.AddRect(DSRect{2, 2, 8, 8});
    DSRegion ring = a;
    ring.Subtract(hole);
    // The hole splits the square into three bands, the middle one in two parts; adding the hole
    // again must merge all of them.
    EXPECT_EQ(ring.Rects(),
              (std::vector<DSRect>{{0, 0, 10, 2}, {0, 2, 2, 8}, {8, 2, 10, 8}, {0, 8, 10, 20}}));
    DSRegion back = ring;
    back.Union(hole);
    EXPECT_EQ(back.Rects(), a.Rects());

    DSRegion part = a;
    part.Intersect(hole);
    EXPECT_EQ(part.Rects(), hole.Rects());
    // Intersecting with nothing leaves nothing.
    part.Intersect(DSRegion{});
    EXPECT_TRUE(part.IsEmpty());

    DSRegion many;
    std::vector<DSRect> tiles;
    for (int y = 0; y < 64; y += 32) {
        for (int x = 0; x < 96; x += 32) {
            tiles.push_back(DSRect{x, y, x + 32, y + 32});
        }
    }
    many.AddRects(tiles);
    EXPECT_EQ(many.Rects(), (std::vector<DSRect>{{0, 0, 96, 64}}));
}

}  // namespace
}  // namespace torvex
