/*
 * Checks where notification popups are placed, which way they move, and when they go away. The
 * placement tests call plain functions with rectangles and compare the results, without a window
 * or a clock. The stack tests open popups on a headless toolkit, move a hand-held clock forward
 * with Pass, and then read the state the toolkit recorded for each popup.
 */
#include "shell/notification_popup.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"

namespace torvex {
namespace {

using platform::PopupAnimation;
using platform::Rect;
using Kind = PopupAnimation::Kind;
using std::chrono::milliseconds;

TEST(PopupPlacementTest, PanelEdgeComesFromTheStripTheWorkAreaLeavesOut) {
    const Rect monitor{0, 0, 1280, 1024};
    struct Case {
        Rect work;
        PanelEdge edge;
    };
    // Rectangles are left, top, right, bottom. In the first case the work area ends at 990 of
    // 1024, which leaves a strip 34 high at the bottom. In the dock case the strips are 64 at the
    // left and 28 at the top, and the larger one wins.
    const Case cases[] = {
        {{0, 0, 1280, 990}, PanelEdge::kBottom},
        {{0, 30, 1280, 1024}, PanelEdge::kTop},
        {{48, 0, 1280, 1024}, PanelEdge::kLeft},
        {{0, 0, 1232, 1024}, PanelEdge::kRight},
        // A top bar and a wider dock on the left: the dock is the panel.
        {{64, 28, 1280, 1024}, PanelEdge::kLeft},
        // No panel at all: the usual bottom corner.
        {monitor, PanelEdge::kBottom},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelEdgeOf({monitor, c.work}), c.edge) << c.work.left << "," << c.work.top;
    }
    // A second monitor right of the first.
    EXPECT_EQ(PanelEdgeOf({{1280, 0, 2560, 1024}, {1280, 40, 2560, 1024}}), PanelEdge::kTop);
}

TEST(PopupPlacementTest, PopupGoesToTheCornerNextToThePanel) {
    const Rect work{10, 20, 1270, 1000};
    struct Case {
        PanelEdge edge;
        Rect place;
    };
    // For a popup of 200 by 100 at the bottom, the left edge is 1270 - 200 = 1070 and the top is
    // 1000 - 100 = 900. A panel on the right gives the same corner.
    const Case cases[] = {
        {PanelEdge::kBottom, {1070, 900, 1270, 1000}},
        {PanelEdge::kRight, {1070, 900, 1270, 1000}},
        {PanelEdge::kTop, {1070, 20, 1270, 120}},
        {PanelEdge::kLeft, {10, 900, 210, 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopupPlace(c.edge, work, 200, 100, true), c.place) << static_cast<int>(c.edge);
    }
}

TEST(PopupPlacementTest, TallPageIsCutToTheWorkAreaOnlyWhenClipped) {
    const Rect work{0, 30, 1280, 1024};
    // The work area is 994 high, so a page of 5000 is cut to it. It then fills the height from 30
    // to 1024, and the top and bottom edges give the same place.
    EXPECT_EQ(PopupPlace(PanelEdge::kBottom, work, 200, 5000, true), (Rect{1080, 30, 1280, 1024}));
    EXPECT_EQ(PopupPlace(PanelEdge::kTop, work, 200, 5000, true), (Rect{1080, 30, 1280, 1024}));
    // Uncut, the popup keeps its bottom edge at 1024 and its top lies far above the screen, at
    // -3976.
    EXPECT_EQ(PopupPlace(PanelEdge::kBottom, work, 200, 5000, false),
              (Rect{1080, 1024 - 5000, 1280, 1024}));
}

TEST(PopupPlacementTest, AnimationFollowsCodeAndPanelEdge) {
    struct Case {
        int32_t code;
        PanelEdge edge;
        PopupAnimation show;
        PopupAnimation hide;
    };
    // The two numbers are the direction of travel, with y growing downwards: at a bottom panel the
    // popup comes in upwards (0, -1) and leaves the opposite way. Code 8 moves diagonally away
    // from the popup's corner, so bottom and right agree. Adding 16 turns a slide into a roll: 17
    // is 1 + 16 and 24 is 8 + 16. Code 3 gives no animation, so 1 and 2 do not combine.
    const Case cases[] = {
        {1, PanelEdge::kBottom, {Kind::kSlide, 0, -1}, {Kind::kSlide, 0, 1}},
        {1, PanelEdge::kTop, {Kind::kSlide, 0, 1}, {Kind::kSlide, 0, -1}},
        {1, PanelEdge::kLeft, {Kind::kSlide, 1, 0}, {Kind::kSlide, -1, 0}},
        {1, PanelEdge::kRight, {Kind::kSlide, -1, 0}, {Kind::kSlide, 1, 0}},
        {17, PanelEdge::kBottom, {Kind::kRoll, 0, -1}, {Kind::kRoll, 0, 1}},
        {2, PanelEdge::kLeft, {Kind::kBlend}, {Kind::kBlend}},
        {4, PanelEdge::kTop, {Kind::kCentre}, {Kind::kCentre}},
        {8, PanelEdge::kBottom, {Kind::kSlide, -1, -1}, {Kind::kSlide, 1, 1}},
        {8, PanelEdge::kRight, {Kind::kSlide, -1, -1}, {Kind::kSlide, 1, 1}},
        {8, PanelEdge::kTop, {Kind::kSlide, -1, 1}, {Kind::kSlide, 1, -1}},
        {24, PanelEdge::kLeft, {Kind::kRoll, 1, -1}, {Kind::kRoll, -1, 1}},
        // 16 only changes codes 1 and 8.
        {18, PanelEdge::kBottom, {}, {}},
        {3, PanelEdge::kBottom, {}, {}},
        {0, PanelEdge::kBottom, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopupAnimationFor(c.code, c.edge, true), c.show) << c.code;
        EXPECT_EQ(PopupAnimationFor(c.code, c.edge, false), c.hide) << c.code;
    }
}

class PopupStackTest : public ::testing::Test {
protected:
    void Pass(milliseconds step) {
        now_ += step;
        loop_.RunPending();
    }
    // Popups are numbered in the order they were opened. The state stays readable after a popup is
    // destroyed, and at() throws for a popup that was never made.
    const platform::HeadlessPopupState& Popup(size_t i) const { return *toolkit_.popups.at(i); }

    std::chrono::steady_clock::time_point now_{};
    platform::HeadlessLoop loop_{[this] { return now_; }};
    platform::HeadlessUiToolkit toolkit_;
    PopupStack stack_{loop_, toolkit_};
};

TEST_F(PopupStackTest, FadesInAtTheCornerAndGoesAfterItsTime) {
    toolkit_.screen = platform::ScreenAreas{{0, 0, 1280, 1024}, {0, 0, 1280, 994}};
    ASSERT_TRUE(stack_.Open("<p>alice signed in</p>", 2, milliseconds(4500)));
    EXPECT_TRUE(Popup(0).shown);
    EXPECT_EQ(Popup(0).page, "<p>alice signed in</p>");
    // The headless page measures 200 by 100, so the corner is 1280 - 200 = 1080 and 994 - 100 =
    // 894.
    EXPECT_EQ(Popup(0).placed, (Rect{1080, 894, 1280, 994}));
    EXPECT_EQ(Popup(0).shows, std::vector<PopupAnimation>{{Kind::kBlend}});

    // One millisecond short of the display time the popup is still there; at exactly 4500 it goes.
    Pass(milliseconds(4499));
    EXPECT_TRUE(Popup(0).shown);
    Pass(milliseconds(1));
    EXPECT_TRUE(Popup(0).destroyed);
    EXPECT_EQ(Popup(0).hides, std::vector<PopupAnimation>{{Kind::kBlend}});
    EXPECT_EQ(stack_.Count(), 0u);
}

TEST_F(PopupStackTest, HoveredPopupStaysUntilThePointerLeaves) {
    ASSERT_TRUE(stack_.Open("<p>x</p>", 2, milliseconds(4500)));
    toolkit_.popups[0]->pointer_inside = true;
    // The display time runs out here with the pointer inside, so closing is put off, and the steps
    // that follow give later checks a chance to close it wrongly.
    Pass(milliseconds(4500));
    Pass(milliseconds(50));
    Pass(milliseconds(60000));
    EXPECT_TRUE(Popup(0).shown);
    EXPECT_FALSE(Popup(0).destroyed);

    toolkit_.popups[0]->pointer_inside = false;
    Pass(milliseconds(50));
    EXPECT_TRUE(Popup(0).destroyed);
    // The put-off attempts played no hide animation; it ran once, at the real close.
    EXPECT_TRUE(Popup(0).hides.size() == 1);
}

TEST_F(PopupStackTest, PopupsShareTheCornerAndEachKeepsItsOwnTime) {
    toolkit_.popup_page_height = 3000;
    ASSERT_TRUE(stack_.Open("<p>first</p>", 2, milliseconds(4500)));
    Pass(milliseconds(1000));
    ASSERT_TRUE(stack_.Open("<p>second</p>", 2, milliseconds(4500)));
    // Cut to the work area's height.
    EXPECT_EQ(Popup(0).placed, (Rect{1080, 0, 1280, 1024}));
    // The second popup covers the first instead of being stacked above it.
    EXPECT_EQ(Popup(1).placed, Popup(0).placed);
    EXPECT_EQ(stack_.Count(), 2u);

    // The clock now stands at 4500, when the first popup is due. The second was opened at 1000 and
    // is due at 5500, after the next step.
    Pass(milliseconds(3500));
    EXPECT_TRUE(Popup(0).destroyed);
    EXPECT_TRUE(Popup(1).shown);
    Pass(milliseconds(1000));
    EXPECT_TRUE(Popup(1).destroyed);
}

TEST_F(PopupStackTest, EmptyPageNoScreenAndNoTime) {
    EXPECT_FALSE(stack_.Open("", 2, milliseconds(4500)));
    // An empty page is refused before the toolkit is asked for a popup.
    EXPECT_TRUE(toolkit_.popups.empty());

    // Without a screen the popup shows where it is, without animation.
    toolkit_.screen.reset();
    ASSERT_TRUE(stack_.Open("<p>x</p>", 2, milliseconds(0)));
    EXPECT_EQ(Popup(0).placed, (Rect{0, 0, 200, 100}));
    // One entry holding the default animation: the popup was shown once, without movement. An
    // empty list would mean it was not shown.
    EXPECT_EQ(Popup(0).shows, std::vector<PopupAnimation>{{}});
    // A display time of 0 keeps it.
    Pass(milliseconds(3600000));
    EXPECT_TRUE(Popup(0).shown);
}

}  // namespace
}  // namespace torvex
