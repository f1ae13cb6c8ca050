/*
 * Drives whole splitter windows over headless views, which stand in for the platform and let a
 * test resize, press, move and read the last paint. Calls on the splitter or events on its view
 * change the layout, and the layout then shows, hides and places the pane windows, whose fakes
 * record the result. The first tests cover nesting, visibility and lifetime; the later ones cover
 * mouse handling and painting. Pane rects are relative to the splitter that holds the pane, so a
 * nested splitter's panes start again at 0, 0.
 */
#include "shell/c_bi_splitter_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/headless/headless_splitter_view.h"

namespace torvex {
namespace {

using platform::HeadlessSplitterView;
using platform::PaintList;
using platform::PaintOp;
using platform::Rect;

// A pane window that remembers what its container did to it.
class FakeWindow : public platform::ChildWindow {
public:
    void Show(bool shown) override { shown_ = shown; }
    bool IsShown() const override { return shown_; }
    void Placed(const Rect& rect) override { rect_ = rect; }
    const Rect& PlacedAt() const { return rect_; }

private:
    // Starts as shown, so a false answer from IsShown proves that the container hid the window.
    bool shown_ = true;
    Rect rect_;
};

platform::SplitterViewMaker HeadlessMaker() {
    return [] { return std::make_unique<HeadlessSplitterView>(); };
}

// The cast is unchecked and holds only for a splitter whose maker produces headless views. The
// uses here come after a successful Create.
HeadlessSplitterView& ViewOf(const CBiSplitterWnd& splitter) {
    return static_cast<HeadlessSplitterView&>(*splitter.View());
}

// The main window's panes: a top band over a tabs column left of the main pane, no bars.
class MainLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(outer.Create(nullptr, 0x26, 0xE900));
        top = outer.CreatePaneWindow(std::make_unique<FakeWindow>(), 0);
        outer.SetPane(0, 0, "", top);
        inner = outer.CreateSplitter(1, 0x25);
        ASSERT_NE(inner, nullptr);
        outer.SetPane(1, 0, "", inner);
        tabs = inner->CreatePaneWindow(std::make_unique<FakeWindow>(), 0);
        main = inner->CreatePaneWindow(std::make_unique<FakeWindow>(), 1);
        inner->SetPane(0, 0, "", tabs);
        inner->SetPane(1, 0, "", main);
        // Both extents are set before any window has a size, and must survive until the Resize at
        // the end of the setup lays everything out. The outer split then gives the nested splitter
        // 720 - 160 = 560 pixels of height.
        inner->SetFirstPaneSize(44);
        inner->SetSplitterWidth(0);
        inner->HidePane(0);
        outer.SetFirstPaneSize(160);
        outer.SetSplitterWidth(0);
        ViewOf(outer).Resize(380, 720);
    }

    CBiSplitterWnd outer{HeadlessMaker()};
    CBiSplitterWnd* inner = nullptr;
    FakeWindow* top = nullptr;
    FakeWindow* tabs = nullptr;
    FakeWindow* main = nullptr;
};

TEST_F(MainLayoutTest, PanesFillTheWindowWithTabsHiddenAtFirst) {
    EXPECT_TRUE(outer.IsSplitterVisible());
    EXPECT_EQ(top->PlacedAt(), (Rect{0, 0, 380, 160}));
    EXPECT_EQ(*ViewOf(outer).PlacementOf(*inner), (Rect{0, 160, 380, 720}));
    EXPECT_TRUE(inner->IsShown());
    EXPECT_EQ(main->PlacedAt(), (Rect{0, 0, 380, 560}));
    EXPECT_TRUE(main->IsShown());
    EXPECT_FALSE(tabs->IsShown());
    EXPECT_FALSE(inner->Layout().BarShown());
    EXPECT_EQ(outer.GetPaneWindowById(1), inner);
    EXPECT_EQ(outer.GetPane(0), top);
    // Nothing of the splitter shows between its panes: it paints only its background.
    EXPECT_EQ(ViewOf(outer).LastPaint().size(), 1u);
}

// Hiding the tabs gives main the full 380 pixels but must not overwrite the stored extent of 44.
// The second round shows that the width also survives a hide that follows a show.
TEST_F(MainLayoutTest, TabsShownAndHiddenKeepTheirWidth) {
    for (int round = 0; round < 2; ++round) {
        inner->ShowPane(0);
        EXPECT_TRUE(tabs->IsShown());
        EXPECT_EQ(tabs->PlacedAt(), (Rect{0, 0, 44, 560}));
        EXPECT_EQ(main->PlacedAt(), (Rect{44, 0, 380, 560}));
        EXPECT_TRUE(inner->IsPaneVisible(0));

        inner->HidePane(0);
        EXPECT_FALSE(tabs->IsShown());
        EXPECT_EQ(main->PlacedAt(), (Rect{0, 0, 380, 560}));
        EXPECT_FALSE(inner->Layout().BarShown());
    }
}

// A nested splitter with no pane left to show disappears from its parent, so the top band grows
// from 160 to the full 720. IsPaneVisible then answers false although the layout's flag for pane 1
// is still set.
TEST_F(MainLayoutTest, NestedSplitterGoesWithItsLastPaneAndComesBackWithAnother) {
    inner->HidePane(1);  // pane 0 is hidden already
    EXPECT_FALSE(inner->IsShown());
    EXPECT_EQ(top->PlacedAt(), (Rect{0, 0, 380, 720}));
    EXPECT_TRUE(inner->Layout().Pane(1).visible);  // kept for when the splitter returns
    EXPECT_FALSE(inner->IsPaneVisible(1));

    // Coming back through pane 0 shows that pane alone. Main stays hidden in spite of its kept
    // flag, so the tabs get all 380 pixels until pane 1 is shown as well.
    inner->ShowPane(0);
    EXPECT_TRUE(inner->IsShown());
    EXPECT_EQ(*ViewOf(outer).PlacementOf(*inner), (Rect{0, 160, 380, 720}));
    EXPECT_EQ(top->PlacedAt(), (Rect{0, 0, 380, 160}));
    EXPECT_TRUE(tabs->IsShown());
    EXPECT_FALSE(main->IsShown());
    EXPECT_EQ(tabs->PlacedAt(), (Rect{0, 0, 380, 560}));

    inner->ShowPane(1);
    EXPECT_EQ(tabs->PlacedAt(), (Rect{0, 0, 44, 560}));
    EXPECT_EQ(main->PlacedAt(), (Rect{44, 0, 380, 560}));
}

// With no parent to give the space to, the splitter hides its own window. Unlike in the nested
// case, the last pane's visible flag is cleared here. Showing a pane brings the window back and
// makes that pane the active one.
TEST(CBiSplitterWndTest, TopLevelSplitterHidesItselfWithItsLastPane) {
    CBiSplitterWnd splitter(HeadlessMaker());
    ASSERT_TRUE(splitter.Create(nullptr, 0x21, 7));
    FakeWindow left;
    FakeWindow right;
    // The panes are local objects passed by plain pointer, so the test keeps ownership;
    // CreatePaneWindow, by contrast, takes its window over through a unique_ptr.
    splitter.SetPane(0, 0, "", &left);
    splitter.SetPane(1, 0, "", &right);
    ViewOf(splitter).Resize(200, 100);
    splitter.SetFirstPaneSize(50);

    splitter.HidePane(0);
    splitter.HidePane(1);
    EXPECT_FALSE(splitter.IsSplitterVisible());
    EXPECT_FALSE(right.IsShown());
    EXPECT_FALSE(splitter.Layout().Pane(1).visible);

    splitter.ShowPane(1);
    EXPECT_TRUE(splitter.IsSplitterVisible());
    EXPECT_TRUE(right.IsShown());
    EXPECT_EQ(right.PlacedAt(), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(splitter.GetActivePane(), 1);
}

TEST(CBiSplitterWndTest, FailuresToMakeWindowsGiveNothing) {
    int made = 0;
    // This maker succeeds once and returns null from then on. The splitter gets its own view, but
    // CreateSplitter, which needs another one, has to fail.
    CBiSplitterWnd splitter([&]() -> std::unique_ptr<platform::SplitterView> {
        if (made++ > 0) {
            return nullptr;
        }
        return std::make_unique<HeadlessSplitterView>();
    });
    CBiSplitterWnd unmade(HeadlessMaker());
    EXPECT_EQ(unmade.CreateSplitter(1, 0x21), nullptr);  // no window of its own yet
    CBiSplitterWnd orphan(HeadlessMaker());
    EXPECT_FALSE(orphan.Create(&unmade, 0x21, 1));
    ASSERT_TRUE(splitter.Create(nullptr, 0x21, 1));
    EXPECT_FALSE(splitter.Create(nullptr, 0x21, 1));
    EXPECT_EQ(splitter.CreateSplitter(1, 0x21), nullptr);
    EXPECT_EQ(splitter.CreatePaneWindow(std::unique_ptr<FakeWindow>(), 2), nullptr);
    // Id 1 was asked for in the failed CreateSplitter call, so finding nothing shows that no
    // half-made child stayed registered.
    EXPECT_EQ(splitter.GetPaneWindowById(1), nullptr);
    EXPECT_FALSE(splitter.SetPane(2, 0, "", nullptr));
}

TEST(CBiSplitterWndTest, PaneWindowSwappedById) {
    CBiSplitterWnd splitter(HeadlessMaker());
    ASSERT_TRUE(splitter.Create(nullptr, 0x22, 1));
    FakeWindow* first = splitter.CreatePaneWindow(std::make_unique<FakeWindow>(), 10);
    FakeWindow* second = splitter.CreatePaneWindow(std::make_unique<FakeWindow>(), 11);
    splitter.SetPane(0, 0, "", first);
    // A pane may have no window at all; null is accepted here.
    splitter.SetPane(1, 0, "", nullptr);
    ViewOf(splitter).Resize(100, 300);
    splitter.SetFirstPaneSize(120);
    EXPECT_FALSE(second->IsShown());  // a child in no pane stays out of sight

    // An unknown id leaves the pane as it was. A known one hides the old window, then the new one
    // is shown at the pane's current rect, 120 high, with no resize needed.
    splitter.SetPaneWindowById(99, 0);
    EXPECT_EQ(splitter.GetPane(0), first);
    splitter.SetPaneWindowById(11, 0);
    EXPECT_EQ(splitter.GetPane(0), second);
    EXPECT_FALSE(first->IsShown());
    EXPECT_TRUE(second->IsShown());
    EXPECT_EQ(second->PlacedAt(), (Rect{0, 0, 100, 120}));
}

TEST(CBiSplitterWndTest, NestedSplitterGoingFirstLeavesItsParentWhole) {
    CBiSplitterWnd parent(HeadlessMaker());
    ASSERT_TRUE(parent.Create(nullptr, 0x21, 1));
    // Created directly and not through CreateSplitter, so the test owns the nested splitter and
    // can destroy it while its parent lives. Its destruction has to clear the parent's pane, the
    // id lookup and the view's list of children.
    auto nested = std::make_unique<CBiSplitterWnd>(HeadlessMaker());
    ASSERT_TRUE(nested->Create(&parent, 0x22, 5));
    parent.SetPane(1, 0, "", nested.get());
    nested.reset();
    EXPECT_EQ(parent.GetPane(1), nullptr);
    EXPECT_EQ(parent.GetPaneWindowById(5), nullptr);
    EXPECT_TRUE(ViewOf(parent).Children().empty());
    // Nothing is checked after these two calls. They make the parent lay out and hide panes again,
    // which would reach a dangling pointer if one had been kept.
    ViewOf(parent).Resize(200, 100);
    parent.HidePane(0);
}

// Captions with close buttons over both panes, bar buttons on the bar between them.
class SplitterMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(splitter.Create(nullptr, 0x21, 1));
        splitter.SetPane(0, 0x6E5, "Left", &left);  // large caption and glyphs, flat buttons
        splitter.SetPane(1, 0xA51, "Right", &right);
        splitter.SetSplitterWidth(6);
        ViewOf(splitter).Resize(300, 200);
        splitter.SetFirstPaneSize(100);
        view = &ViewOf(splitter);
    }

    // Reads the current layout and returns a copy, so a rect saved by a test goes out of date once
    // the bar or a pane moves.
    Rect Close(int pane) const { return splitter.Layout().Pane(pane).close_button.rect; }
    Rect BarButton(int pane) const { return splitter.Layout().BarButton(pane).rect; }
    ButtonState CloseState(int pane) const {
        return splitter.Layout().Pane(pane).close_button.state;
    }

    CBiSplitterWnd splitter{HeadlessMaker()};
    FakeWindow left;
    FakeWindow right;
    HeadlessSplitterView* view = nullptr;
};

// The press only arms the button. Moving off returns it to normal, and a release outside cancels
// the action, so the pane is hidden only if the release also lands on the button.
TEST_F(SplitterMouseTest, CloseButtonHidesItsPaneOnlyWhenReleasedOverIt) {
    const Rect close = Close(0);
    view->Press(close.left + 2, close.top + 2);
    EXPECT_TRUE(view->Focused());
    EXPECT_EQ(CloseState(0), ButtonState::kPressed);
    view->Move(150, 150);
    EXPECT_EQ(CloseState(0), ButtonState::kNormal);
    view->Release(150, 150);
    EXPECT_TRUE(splitter.Layout().Pane(0).visible);

    view->Press(close.left + 2, close.top + 2);
    view->Release(close.left + 3, close.top + 3);
    EXPECT_FALSE(splitter.Layout().Pane(0).visible);
    EXPECT_FALSE(left.IsShown());
    EXPECT_EQ(right.PlacedAt().left, 1);  // the whole client, less its border
}

// The bar cannot be dragged: a press at y 5, well clear of the buttons near the middle, followed
// by a move of 50 pixels leaves the extent at 100.
TEST_F(SplitterMouseTest, PressOnTheBarDoesNothing) {
    const Rect bar = splitter.Layout().BarRect();
    view->Press(bar.left + 1, 5);
    view->Move(bar.left + 50, 5);
    view->Release(bar.left + 50, 5);
    EXPECT_EQ(splitter.Layout().FirstExtent(), 100);
    EXPECT_EQ(splitter.Layout().BarRect(), bar);
}

// Collapsing pane 1 sends the bar to 300 - 6 = 294. The left window then ends at 293 because of
// its border of 1, and starts at 1 + 20 = 21 below its caption. Restoring brings back the old
// extent of 100 and activates the pane.
TEST_F(SplitterMouseTest, BarButtonCollapsesAndRestoresItsPane) {
    const Rect button = BarButton(1);
    view->Press(button.left + 1, button.top + 1);
    view->Release(button.left + 1, button.top + 1);
    EXPECT_TRUE(splitter.Layout().Pane(1).collapsed);
    EXPECT_FALSE(right.IsShown());
    EXPECT_EQ(splitter.Layout().BarRect(), (Rect{294, 0, 300, 200}));
    EXPECT_EQ(left.PlacedAt(), (Rect{1, 21, 293, 199}));

    // The button travelled with the bar, so its rect has to be read again before the second click.
    const Rect moved = BarButton(1);
    view->Press(moved.left + 1, moved.top + 1);
    view->Release(moved.left + 1, moved.top + 1);
    EXPECT_FALSE(splitter.Layout().Pane(1).collapsed);
    EXPECT_TRUE(right.IsShown());
    EXPECT_EQ(splitter.Layout().FirstExtent(), 100);
    EXPECT_EQ(splitter.GetActivePane(), 1);
}

// Going straight from one button to another takes two moves: the first only cools the old button,
// and the second heats the new one. Leaving the view cools a hot button at once.
TEST_F(SplitterMouseTest, HoverChangesOneButtonPerMoveAndEndsOnLeave) {
    const Rect close = Close(0);
    const Rect bar_button = BarButton(0);
    view->Move(close.left + 1, close.top + 1);
    EXPECT_EQ(CloseState(0), ButtonState::kHot);
    view->Move(bar_button.left + 1, bar_button.top + 1);
    EXPECT_EQ(CloseState(0), ButtonState::kNormal);
    EXPECT_EQ(splitter.Layout().BarButton(0).state, ButtonState::kNormal);
    view->Move(bar_button.left + 1, bar_button.top + 1);
    EXPECT_EQ(splitter.Layout().BarButton(0).state, ButtonState::kHot);
    view->Leave();
    EXPECT_EQ(splitter.Layout().BarButton(0).state, ButtonState::kNormal);
}

TEST_F(SplitterMouseTest, LostCaptureDropsTheHeldButton) {
    const Rect close = Close(1);
    view->Press(close.left + 1, close.top + 1);
    // Losing the capture cancels the press, so the release that follows, though over the button,
    // must not hide the pane.
    view->LoseCapture();
    EXPECT_EQ(CloseState(1), ButtonState::kNormal);
    view->Release(close.left + 1, close.top + 1);
    EXPECT_TRUE(splitter.Layout().Pane(1).visible);
}

TEST_F(SplitterMouseTest, PaintsCaptionTextButtonsAndGlyphs) {
    const SplitterColours colours;
    view->Move(Close(0).left + 1, Close(0).top + 1);  // the flat close button turns hot
    const PaintList& paint = view->LastPaint();

    // Looks for an operation anywhere in the list, so these checks say nothing about painting
    // order.
    auto has = [&](const PaintOp& wanted) {
        return std::find(paint.begin(), paint.end(), wanted) != paint.end();
    };
    // Pane 0: border 1, 3-D single caption border, large caption with a close button.
    PaintOp text;
    text.kind = PaintOp::Kind::kText;
    // The caption spans 1 to 99 and its own border takes one pixel per side, leaving 2 to 98. The
    // text starts one pixel further in and stops 18 short of the right, where the close button
    // begins.
    text.rect = {3, 2, 98 - 18, 20};
    text.text = "Left";
    text.font_height = 16;
    EXPECT_TRUE(has(text));

    PaintOp hot_fill;
    hot_fill.rect = Close(0).Deflated(1);
    hot_fill.colour = colours.hot_fill;
    EXPECT_TRUE(has(hot_fill));

    PaintOp cross;
    cross.kind = PaintOp::Kind::kGlyph;
    cross.rect = GlyphCell(platform::SplitterGlyph::kClose, 14, Close(0));
    cross.glyph = platform::SplitterGlyph::kClose;
    EXPECT_TRUE(has(cross));

    PaintOp arrow;
    arrow.kind = PaintOp::Kind::kGlyph;
    arrow.rect = GlyphCell(platform::SplitterGlyph::kRightArrow, 11, BarButton(1));
    arrow.glyph = platform::SplitterGlyph::kRightArrow;
    EXPECT_TRUE(has(arrow));
}

// Calls the paint function on a bare layout, without a window. The pane is 10 high with a border
// of 1, so only 8 pixels remain for the caption, and its fill must end at 9 to stay inside the
// border.
TEST(BiSplitterPaintTest, CaptionIsCutToAShortPane) {
    BiSplitterLayout layout(0x21);
    layout.Pane(0).style = kPaneLargeCaption | 0x001;
    layout.Pane(1).visible = false;
    layout.CalcPaneLayout(0, {0, 0, 100, 10});
    const SplitterColours colours;
    const PaintList paint = PaintBiSplitter(layout, colours, 100, 10);
    PaintOp caption;
    caption.rect = {1, 1, 99, 9};  // not the 18 pixels a large caption takes
    caption.colour = colours.face;
    EXPECT_NE(std::find(paint.begin(), paint.end(), caption), paint.end());
}

}  // namespace
}  // namespace torvex
