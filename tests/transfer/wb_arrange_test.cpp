#include "transfer/wb_arrange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace torvex {
namespace {

using ::testing::ElementsAreArray;

// Three shapes, the first (the one the others line up with) in the middle:
// (100, 100)-(200, 150), (10, 300)-(50, 320) and (400, 20)-(460, 120).
const std::vector<WBBounds> kThree = {
    {100, 100, 200, 150}, {10, 300, 50, 320}, {400, 20, 460, 120}};
const WBBounds kForm{0, 0, 2000, 1000};

TEST(WBArrangeTest, EachWayMovesEachShapeAsFarAsItMust) {
    struct Case {
        WBArrange how;
        std::vector<WBOffset> offsets;
    };
    const Case cases[] = {
        {WBArrange::kAlignLeft, {{0, 0}, {90, 0}, {-300, 0}}},
        {WBArrange::kAlignCenter, {{0, 0}, {120, 0}, {-280, 0}}},
        {WBArrange::kAlignRight, {{0, 0}, {150, 0}, {-260, 0}}},
        {WBArrange::kAlignTop, {{0, 0}, {0, -200}, {0, 80}}},
        {WBArrange::kAlignMiddle, {{0, 0}, {0, -185}, {0, 55}}},
        {WBArrange::kAlignBottom, {{0, 0}, {0, -170}, {0, 30}}},
        // The three together span 10-460 across (middle 235) and 20-320 down (middle 170).
        {WBArrange::kCenterHorizontal, {{765, 0}, {765, 0}, {765, 0}}},
        {WBArrange::kCenterVertical, {{0, 330}, {0, 330}, {0, 330}}},
        // Across: 10-50, then 100-200, then 400-460; the widths leave 450 - 200 = 250, two gaps
        // of 125: the middle one goes to 175.
        {WBArrange::kSpaceAcross, {{75, 0}, {0, 0}, {0, 0}}},
        // Down: 20-120, 100-150, 300-320; 300 - 170 = 130 leaves two gaps of 65: 185.
        {WBArrange::kSpaceDown, {{0, 85}, {0, 0}, {0, 0}}},
        {WBArrange::kNudgeLeft, {{-1, 0}, {-1, 0}, {-1, 0}}},
        {WBArrange::kNudgeRight, {{1, 0}, {1, 0}, {1, 0}}},
        {WBArrange::kNudgeUp, {{0, -1}, {0, -1}, {0, -1}}},
        {WBArrange::kNudgeDown, {{0, 1}, {0, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        EXPECT_THAT(WBArrangeOffsets(c.how, kThree, kForm), ElementsAreArray(c.offsets));
    }
}

TEST(WBArrangeTest, SpacingNeedsThreeAndReversedEdgesCountAsTheirBox) {
    const std::vector<WBBounds> two(kThree.begin(), kThree.begin() + 2);
    EXPECT_THAT(WBArrangeOffsets(WBArrange::kSpaceAcross, two, kForm),
                ElementsAreArray(std::vector<WBOffset>{{0, 0}, {0, 0}}));
    EXPECT_TRUE(WBArrangeOffsets(WBArrange::kAlignLeft, {}, kForm).empty());
    // A shape drawn from right to left lines up by its box.
    EXPECT_THAT(
        WBArrangeOffsets(WBArrange::kAlignLeft, {{100, 0, 200, 10}, {90, 0, 20, 10}}, kForm),
        ElementsAreArray(std::vector<WBOffset>{{0, 0}, {80, 0}}));
}

TEST(WBArrangeTest, SameSizeScalesToTheFirstShapeAndLeavesFlatShapesAlone) {
    const std::vector<WBBounds> shapes = {{0, 0, 100, 50}, {10, 10, 60, 110}, {0, 0, 0, 25}};
    EXPECT_THAT(WBSameSizeFactors(WBSameSize::kWidth, shapes),
                ElementsAreArray(std::vector<WBFactors>{{1, 1}, {2, 1}, {1, 1}}));
    EXPECT_THAT(WBSameSizeFactors(WBSameSize::kHeight, shapes),
                ElementsAreArray(std::vector<WBFactors>{{1, 1}, {1, 0.5}, {1, 2}}));
    EXPECT_THAT(WBSameSizeFactors(WBSameSize::kBoth, shapes),
                ElementsAreArray(std::vector<WBFactors>{{1, 1}, {2, 0.5}, {1, 2}}));
}

}  // namespace
}  // namespace torvex
