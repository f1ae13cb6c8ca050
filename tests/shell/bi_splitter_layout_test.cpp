/*
 * Checks splitter geometry on plain rectangles, with no window involved. A test builds a layout
 * from a style word, sets pane styles, bar width and the first pane's extent, runs a layout pass
 * and reads the resulting rects. Rects that a pass does not recompute keep their old values, and
 * several expectations rely on that. Hit testing and the choice of bar glyph also consult the pane
 * flags, so they can change without a new pass.
 */
#include "shell/bi_splitter_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvex {
namespace {

using platform::Rect;
using platform::SplitterGlyph;

constexpr uint32_t kSideBySide3D = kSplitSideBySide | kSplit3D;  // 0x21
constexpr uint32_t kStacked3D = kSplitStacked | kSplit3D;        // 0x22

// A pane is divided from the outside in: the border comes off all four sides, the caption takes
// the top of what is left, and the window gets the rest. Where the style yields no caption there
// is no close button either, as in the last case.
TEST(BiSplitterLayoutTest, PaneLayoutPlacesCaptionCloseButtonAndWindow) {
    struct Case {
        const char* name;
        bool three_d;
        uint32_t pane_style;
        Rect pane;
        Rect caption;
        Rect close;
        Rect window;
    };
    const Rect r{10, 20, 210, 120};
    // An empty rect means the part is absent. A large caption is 18 high and a small one 15, plus
    // the caption border: the double border adds 4 in 3-D (21 + 22 = 43) but 2 when flat (21 + 20
    // = 41). The close button ends 2 short of the caption's right edge. In a pane 19 wide it
    // starts at 19 - 2 - 15 = 2 and is kept; at 18 it would start at 1 and is dropped.
    const std::vector<Case> cases = {
        {"plain", true, 0x000, r, {}, {}, r},
        {"border 2", true, 0x002, r, {}, {}, {12, 22, 208, 118}},
        {"small caption", false, 0x010, r, {10, 20, 210, 35}, {}, {10, 35, 210, 120}},
        {"3-D double caption border",
         true,
         0x229,
         r,
         {11, 21, 209, 43},
         {189, 23, 207, 41},
         {11, 43, 209, 119}},
        {"flat double caption border",
         false,
         0x229,
         r,
         {11, 21, 209, 41},
         {189, 21, 207, 39},
         {11, 41, 209, 119}},
        {"close button fits exactly",
         false,
         0x218,
         {0, 0, 19, 100},
         {0, 0, 19, 17},
         {2, 0, 17, 15},
         {0, 17, 19, 100}},
        {"close button too wide",
         false,
         0x218,
         {0, 0, 18, 100},
         {0, 0, 18, 17},
         {},
         {0, 17, 18, 100}},
        {"space-only caption border", true, 0x01C, r, {10, 20, 210, 41}, {}, {10, 41, 210, 120}},
        {"no caption size", true, 0x230, r, {}, {}, r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BiSplitterLayout layout(c.three_d ? kSideBySide3D : kSplitSideBySide);
        layout.Pane(1).style = c.pane_style;
        layout.CalcPaneLayout(1, c.pane);
        const SplitterPane& pane = layout.Pane(1);
        EXPECT_EQ(pane.pane_rect, c.pane);
        EXPECT_EQ(pane.caption_rect, c.caption);
        EXPECT_EQ(pane.close_button.rect, c.close);
        EXPECT_EQ(pane.window_rect, c.window);
    }
}

// Without a bar the second pane starts exactly where the first ends, and the bar rect remains as
// an empty strip at that edge.
TEST(BiSplitterLayoutTest, BarOfWidthZeroLetsThePanesTouch) {
    BiSplitterLayout side(0x25);
    side.SetBarWidth(0);
    const Rect column{0, 0, 300, 500};
    side.SetFirstPaneSize(44, column);
    side.RecalcLayout(column);
    EXPECT_EQ(side.Pane(0).window_rect, (Rect{0, 0, 44, 500}));
    EXPECT_EQ(side.Pane(1).window_rect, (Rect{44, 0, 300, 500}));
    EXPECT_EQ(side.BarRect(), (Rect{44, 0, 44, 500}));

    BiSplitterLayout stacked(0x26);
    stacked.SetBarWidth(0);
    const Rect frame{0, 0, 380, 720};
    stacked.SetFirstPaneSize(160, frame);
    stacked.RecalcLayout(frame);
    EXPECT_EQ(stacked.Pane(0).window_rect, (Rect{0, 0, 380, 160}));
    EXPECT_EQ(stacked.Pane(1).window_rect, (Rect{0, 160, 380, 720}));
}

// The lower limit is twice pane 0's border; the upper one is the client less the bar and twice
// pane 1's border, so 300 - 3 - 4 = 293. In the last case the upper limit is 6 - 3 - 4 = -1, below
// the lower limit of 4, and the extent really becomes negative.
TEST(BiSplitterLayoutTest, FirstExtentIsClippedToWhatTheClientHolds) {
    struct Case {
        int extent;
        uint32_t first_style;
        uint32_t second_style;
        int bar;
        int client;
        int expected;
    };
    const std::vector<Case> cases = {
        {500, 0, 0, 0, 300, 300},  // cut to the client
        {500, 0, 2, 3, 300, 293},  // less the bar and twice pane 1's border
        {-20, 0, 0, 3, 300, 0},    // raised to 0
        {-20, 2, 0, 3, 300, 4},    // raised to twice pane 0's border
        {3, 2, 2, 3, 6, -1},       // limits conflict: the upper one wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extent);
        BiSplitterLayout layout(kSplitSideBySide);
        layout.SetBarWidth(c.bar);
        layout.Pane(0).style = c.first_style;
        layout.Pane(1).style = c.second_style;
        const Rect client{0, 0, c.client, 100};
        layout.SetFirstPaneSize(c.extent, client);
        layout.RecalcLayout(client);
        EXPECT_EQ(layout.FirstExtent(), c.expected);
        EXPECT_EQ(layout.Pane(0).pane_rect.right, c.expected);
        EXPECT_EQ(layout.Pane(1).pane_rect.left, c.expected + c.bar);
    }
}

// Proportion scales the first pane with the client: 101 * 600 / 400 = 151.5, hence 152. Keeping
// the second pane holds it at 400 - 100 = 300, so a client of 300 leaves the first pane 0. With no
// mode bit the first pane stays at 100.
TEST(BiSplitterLayoutTest, ResizeModesKeepFirstSecondOrProportion) {
    struct Case {
        uint32_t mode;
        int first;
        std::vector<int> sizes;  // 400 first, then each resize
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {kSplitKeepProportion, 100, {400, 800, 400}, {100, 200, 100}},
        {kSplitKeepProportion, 101, {400, 600}, {101, 152}},  // 151.5 rounds up
        {kSplitKeepSecond, 100, {400, 500, 300}, {100, 200, 0}},
        {0, 100, {400, 800, 200}, {100, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BiSplitterLayout layout(kSplitStacked | c.mode);
        layout.SetBarWidth(0);
        layout.SetFirstPaneSize(c.first, {0, 0, 50, c.sizes[0]});
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            layout.RecalcLayout({0, 0, 50, c.sizes[i]});
            EXPECT_EQ(layout.FirstExtent(), c.expected[i]) << "at " << c.sizes[i];
        }
    }
}

// An extent set against an empty client must not be clipped to it, or the 100 would be lost. The
// first real layout records it as 100 of 400, and the next size scales from that pair: 200 * 100 /
// 400 = 50.
TEST(BiSplitterLayoutTest, FirstLayoutTakesTheExtentSetBeforeTheWindowHadASize) {
    BiSplitterLayout layout(kSplitStacked | kSplitKeepProportion);
    layout.SetFirstPaneSize(100, {});
    layout.RecalcLayout({0, 0, 50, 400});
    EXPECT_EQ(layout.SavedExtent(), 100);
    EXPECT_EQ(layout.TotalExtent(), 400);
    layout.RecalcLayout({0, 0, 50, 200});
    EXPECT_EQ(layout.FirstExtent(), 50);
}

// A hidden pane takes the bar away with it, while a collapsed pane leaves the bar at the client's
// edge: with pane 1 collapsed it starts at 300 - 4 = 296. If both are collapsed the ordinary split
// and its bar stay, even when both are hidden too.
TEST(BiSplitterLayoutTest, HiddenAndCollapsedPanesGiveTheirSpaceAway) {
    struct Case {
        const char* name;
        bool stacked;
        bool visible0, collapsed0, visible1, collapsed1;
        Rect pane0;
        Rect pane1;
        bool bar_shown;
        Rect bar;
    };
    // Split first at 100 with a bar of 4 on 300 x 200; what is not laid out again stays.
    const Rect split0{0, 0, 100, 200};
    const Rect split1{104, 0, 300, 200};
    const Rect split_bar{100, 0, 104, 200};
    const Rect top0{0, 0, 300, 100};
    const Rect bottom1{0, 104, 300, 200};
    const Rect stacked_bar{0, 100, 300, 104};
    const Rect all{0, 0, 300, 200};
    // Panes that are hidden or collapsed, and a bar that is not shown, keep the rects of the first
    // pass below. BarRect therefore cannot tell whether there is a bar; BarShown can.
    const std::vector<Case> cases = {
        {"both", false, true, false, true, false, split0, split1, true, split_bar},
        {"pane 0 hidden", false, false, false, true, false, split0, all, false, split_bar},
        {"pane 1 hidden", true, true, false, false, false, all, bottom1, false, stacked_bar},
        {"neither", false, false, false, false, false, split0, split1, false, split_bar},
        {"pane 1 collapsed",
         false,
         true,
         false,
         true,
         true,
         {0, 0, 296, 200},
         split1,
         true,
         {296, 0, 300, 200}},
        {"pane 0 collapsed",
         false,
         true,
         true,
         true,
         false,
         split0,
         {4, 0, 300, 200},
         true,
         {0, 0, 4, 200}},
        {"pane 1 collapsed, stacked",
         true,
         true,
         false,
         true,
         true,
         {0, 0, 300, 196},
         bottom1,
         true,
         {0, 196, 300, 200}},
        {"pane 0 collapsed, stacked",
         true,
         true,
         true,
         true,
         false,
         top0,
         {0, 4, 300, 200},
         true,
         {0, 0, 300, 4}},
        {"both collapsed", false, true, true, true, true, split0, split1, true, split_bar},
        {"hidden and collapsed", false, false, true, false, true, split0, split1, true, split_bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BiSplitterLayout layout(c.stacked ? kSplitStacked : kSplitSideBySide);
        layout.SetBarWidth(4);
        layout.SetFirstPaneSize(100, all);
        layout.RecalcLayout(all);
        layout.Pane(0).visible = c.visible0;
        layout.Pane(0).collapsed = c.collapsed0;
        layout.Pane(1).visible = c.visible1;
        layout.Pane(1).collapsed = c.collapsed1;
        layout.RecalcLayout(all);
        EXPECT_EQ(layout.Pane(0).pane_rect, c.pane0);
        EXPECT_EQ(layout.Pane(1).pane_rect, c.pane1);
        EXPECT_EQ(layout.BarShown(), c.bar_shown);
        EXPECT_EQ(layout.BarRect(), c.bar);
    }
}

// A button is 18 long and as thick as the bar, with a gap of 18 to the bar's middle. Around 200 /
// 2 = 100 that gives 64 to 82 and 118 to 136, for large and small buttons alike.
TEST(BiSplitterLayoutTest, BarButtonsSitAroundTheMiddleOfTheBar) {
    BiSplitterLayout side(kSideBySide3D);
    side.SetBarWidth(6);
    side.Pane(0).style = kPaneBarButtonLarge;
    side.Pane(1).style = kPaneBarButtonSmall;
    side.SetFirstPaneSize(100, {0, 0, 300, 200});
    side.RecalcLayout({0, 0, 300, 200});
    EXPECT_EQ(side.BarButton(0).rect, (Rect{100, 64, 106, 82}));
    EXPECT_EQ(side.BarButton(1).rect, (Rect{100, 118, 106, 136}));

    BiSplitterLayout stacked(kStacked3D);
    stacked.SetBarWidth(6);
    // Only pane 1 asks for a button, yet it keeps its own place at 150 + 18 = 168 and does not
    // move to the middle.
    stacked.Pane(1).style = kPaneBarButtonSmall;
    stacked.SetFirstPaneSize(100, {0, 0, 300, 200});
    stacked.RecalcLayout({0, 0, 300, 200});
    EXPECT_TRUE(stacked.BarButton(0).rect.IsEmpty());
    EXPECT_EQ(stacked.BarButton(1).rect, (Rect{168, 100, 186, 106}));
}

// The point (102, 70) lies both on the bar and in bar button 0, which spans 64 to 82. The button
// has to win, or it could not be clicked.
TEST(BiSplitterLayoutTest, HitTestFindsCloseButtonsBeforeTheBar) {
    BiSplitterLayout layout(kSideBySide3D);
    layout.SetBarWidth(6);
    layout.Pane(0).style = kPaneSmallCaption | kPaneCloseButton | kPaneBarButtonLarge;
    layout.Pane(1).style = kPaneSmallCaption | kPaneCloseButton;
    const Rect client{0, 0, 300, 200};
    layout.SetFirstPaneSize(100, client);
    layout.RecalcLayout(client);
    // Close button 0 is (85, 0, 100, 15), close button 1 (285, 0, 300, 15).
    EXPECT_EQ(layout.HitTest(90, 5), kHitCloseButton0);
    EXPECT_EQ(layout.HitTest(290, 5), kHitCloseButton0 + 1);
    EXPECT_EQ(layout.HitTest(102, 70), kHitBarButton0);
    EXPECT_EQ(layout.HitTest(102, 10), kHitBar);
    EXPECT_EQ(layout.HitTest(50, 50), kHitNothing);

    // No layout pass follows, so the close button's rect is still there and HitTest has to heed
    // the collapsed flag itself.
    layout.Pane(0).collapsed = true;
    EXPECT_EQ(layout.HitTest(90, 5), kHitNothing);  // gone with its pane
    layout.Pane(0).collapsed = false;
    layout.Pane(1).visible = false;
    layout.RecalcLayout(client);
    EXPECT_EQ(layout.HitTest(102, 70), kHitNothing);  // no bar, no bar button
}

// No layout pass is needed, since the arrow depends on orientation, pane and collapsed flag.
// Collapsing a pane reverses its arrow. Side by side, an open pane's arrow points toward that
// pane; stacked, it points away, so the top pane shows a down arrow while open.
TEST(BiSplitterLayoutTest, BarGlyphFollowsOrientationAndCollapse) {
    struct Case {
        uint32_t style;
        int pane;
        bool collapsed;
        SplitterGlyph glyph;
    };
    const std::vector<Case> cases = {
        {kSplitSideBySide, 0, false, SplitterGlyph::kLeftArrow},
        {kSplitSideBySide, 0, true, SplitterGlyph::kRightArrow},
        {kSplitSideBySide, 1, false, SplitterGlyph::kRightArrow},
        {kSplitSideBySide, 1, true, SplitterGlyph::kLeftArrow},
        {kSplitStacked, 0, false, SplitterGlyph::kDownArrow},
        {kSplitStacked, 0, true, SplitterGlyph::kUpArrow},
        {kSplitStacked, 1, false, SplitterGlyph::kUpArrow},
        {kSplitStacked, 1, true, SplitterGlyph::kDownArrow},
    };
    for (const Case& c : cases) {
        BiSplitterLayout layout(c.style);
        layout.Pane(c.pane).collapsed = c.collapsed;
        EXPECT_EQ(layout.BarGlyph(c.pane), c.glyph) << c.style << " " << c.pane;
    }
}

}  // namespace
}  // namespace torvex
