/*
 * Shows splitters in a real GTK window and checks where their panes lie and how the bar's and
 * captions' buttons answer the pointer. A test builds its splitter tree, then hands it to Show,
 * which has to come before any pointer action or screenshot, as those find the splitter through
 * the fixture. The pointer helpers turn client coordinates into screen points, send the event and
 * run the event loop until the expected change is seen. The rectangles expected of the widgets
 * come partly from the splitter's own layout and partly from fixed numbers.
 */
#include "platform/desktop/gtk_splitter_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/desktop_frame.h"
#include "shell/c_bi_splitter_wnd.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using platform::Rect;
namespace driver = test::ui_driver;

class GtkSplitterViewTest : public ::testing::Test {
protected:
    // A skip here leaves out the test's body, but TearDown still runs, so it has to cope with a
    // window that was never made.
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display to show windows on";
        }
    }

    // A window of that size showing the splitter.
    void Show(CBiSplitterWnd& splitter, int width, int height) {
        frame_ = std::make_unique<platform::DesktopFrame>();
        frame_->SetContent(splitter);
        frame_->SetBounds({0, 0, width, height});
        // The expected rectangles count on exactly this size.
        frame_->SetResizable(false);
        frame_->Show();
        driver::Settle();
        splitter_ = &splitter;
    }

    // Pointer actions at the splitter's own client coordinates. The X server hands the event to
    // the window some time later: each waits, within a bound, for what it is to cause.
    void MovePointer(int x, int y, const std::function<bool()>& causes) {
        // A failed ASSERT leaves only this helper, not the test that called it; the same holds for
        // Press and Release.
        ASSERT_TRUE(driver::MovePointer(At(x, y)));
        EXPECT_TRUE(Eventually(causes));
    }
    void Press(int x, int y, const std::function<bool()>& causes) {
        ASSERT_TRUE(driver::Press(At(x, y)));
        EXPECT_TRUE(Eventually(causes));
    }
    void Release(int x, int y, const std::function<bool()>& causes) {
        ASSERT_TRUE(driver::Release(At(x, y)));
        EXPECT_TRUE(Eventually(causes));
    }

    // Checks only that a picture was written and is not empty; its pixels are compared with
    // nothing. Settling first lets pending drawing finish.
    void Screenshot(const std::string& name) {
        driver::Settle();
        const std::filesystem::path path = test::ArtifactPath(name);
        ASSERT_TRUE(driver::SaveWindowPicture(*splitter_, path.string()));
        EXPECT_GT(std::filesystem::file_size(path), 0u);
    }

    void TearDown() override {
        // The test's splitter was a local of its body, so by now splitter_ only tells whether a
        // window was ever shown. It is null after a skip, and then no events are run, as there is
        // no display.
        frame_.reset();
        if (splitter_ != nullptr) {
            driver::Settle();
        }
    }

private:
    // The result is taken before settling, so a change that comes only after the five seconds
    // still counts as a failure. Settling lets what follows from the change, such as a new layout,
    // finish before the test goes on.
    static bool Eventually(const std::function<bool()>& done) {
        const bool happened = driver::RunUntil(done, std::chrono::seconds(5));
        driver::Settle();
        return happened;
    }

    platform::ScreenPoint At(int x, int y) {
        return driver::PointIn(*splitter_, x, y).value_or(platform::ScreenPoint{-1, -1});
    }

    std::unique_ptr<platform::DesktopFrame> frame_;
    // Set by Show and not owned; the pointer helpers and Screenshot dereference it.
    CBiSplitterWnd* splitter_ = nullptr;
};

// A stand-in for a view: a nested splitter showing one captioned pane.
CBiSplitterWnd* StandIn(CBiSplitterWnd& parent, int id, const std::string& caption) {
    CBiSplitterWnd* pane = parent.CreateSplitter(id, 0x22);
    pane->SetPane(0, caption.empty() ? 0x000 : 0x011, caption, nullptr);
    pane->SetPane(1, 0, "", nullptr);
    pane->HidePane(1);
    return pane;
}

TEST_F(GtkSplitterViewTest, MainWindowPanesGetTheirPlaces) {
    CBiSplitterWnd outer(platform::CreateGtkSplitterView);
    ASSERT_TRUE(outer.Create(nullptr, 0x26, 0xE900));
    CBiSplitterWnd* top = StandIn(outer, 0, "MAINTOP");
    outer.SetPane(0, 0, "", top);
    CBiSplitterWnd* inner = outer.CreateSplitter(1, 0x25);
    outer.SetPane(1, 0, "", inner);
    CBiSplitterWnd* tabs = StandIn(*inner, 0, "IMTABS");
    CBiSplitterWnd* main = StandIn(*inner, 1, "MAINVIEW");
    inner->SetPane(0, 0, "", tabs);
    inner->SetPane(1, 0, "", main);
    inner->SetFirstPaneSize(44);
    inner->SetSplitterWidth(0);
    // Hidden before the window first shows, though its size is already set to 44: the size has to
    // survive until ShowPane brings the pane back.
    inner->HidePane(0);
    outer.SetFirstPaneSize(160);
    outer.SetSplitterWidth(0);

    Show(outer, 380, 720);
    EXPECT_EQ(driver::Allocation(outer), (Rect{0, 0, 380, 720}));
    EXPECT_EQ(driver::Allocation(*top), (Rect{0, 0, 380, 160}));
    EXPECT_EQ(driver::Allocation(*inner), (Rect{0, 160, 380, 720}));
    // Allocations are relative to the enclosing splitter, not the window: inner starts at 160, so
    // main starts at 0 again and is 720 - 160 = 560 high.
    EXPECT_EQ(driver::Allocation(*main), (Rect{0, 0, 380, 560}));
    EXPECT_FALSE(tabs->IsShown());
    Screenshot("splitter-main-tabs-hidden.png");

    inner->ShowPane(0);
    driver::Settle();
    EXPECT_TRUE(tabs->IsShown());
    EXPECT_EQ(driver::Allocation(*tabs), (Rect{0, 0, 44, 560}));
    // The tabs take their 44 from main's left edge, and the bar of width 0 adds nothing between
    // them.
    EXPECT_EQ(driver::Allocation(*main), (Rect{44, 0, 380, 560}));
    Screenshot("splitter-main-tabs-shown.png");
}

TEST_F(GtkSplitterViewTest, CaptionButtonsAnswerThePointer) {
    CBiSplitterWnd splitter(platform::CreateGtkSplitterView);
    ASSERT_TRUE(splitter.Create(nullptr, 0x21, 1));
    CBiSplitterWnd* left = StandIn(splitter, 0, "");
    CBiSplitterWnd* right = StandIn(splitter, 1, "");
    splitter.SetPane(0, 0x6E5, "Contacts and a caption too long to show whole", left);
    splitter.SetPane(1, 0xA52, "Chat", right);
    splitter.SetSplitterWidth(8);
    splitter.SetFirstPaneSize(200);

    Show(splitter, 420, 260);
    // A reference, so the conditions below see each change of state; the button rectangles are
    // copied out of it and go stale once the layout changes.
    const BiSplitterLayout& layout = splitter.Layout();
    EXPECT_EQ(driver::Allocation(*left), layout.Pane(0).window_rect);
    EXPECT_EQ(driver::Allocation(*right), layout.Pane(1).window_rect);
    // The first pane's 200 and the bar's 8 make 208, and the window lies 2 further in, at 210. On
    // the right and at the bottom it also ends 2 short: 420 - 2 = 418 and 260 - 2 = 258.
    EXPECT_EQ(layout.Pane(1).window_rect, (Rect{210, 17, 418, 258}));
    Screenshot("splitter-captions.png");

    const Rect close = layout.Pane(0).close_button.rect;
    MovePointer(close.left + 4, close.top + 4,
                [&] { return layout.Pane(0).close_button.state == ButtonState::kHot; });
    Screenshot("splitter-close-hot.png");

    const Rect bar_button = layout.BarButton(0).rect;
    Press(bar_button.left + 2, bar_button.top + 2,
          [&] { return layout.BarButton(0).state == ButtonState::kPressed; });
    Screenshot("splitter-bar-button-pressed.png");
    // The press only changes the button's state; the pane collapses on the release over the same
    // button.
    Release(bar_button.left + 2, bar_button.top + 2, [&] { return layout.Pane(0).collapsed; });
    EXPECT_FALSE(left->IsShown());
    // Only the bar's 8 and the inset of 2 are left of the window now.
    EXPECT_EQ(driver::Allocation(*right), (Rect{10, 17, 418, 258}));
    Screenshot("splitter-collapsed.png");

    // Collapsing moved the bar, so its button's place is read again; the earlier copy would miss
    // it.
    const Rect moved = layout.BarButton(0).rect;
    Press(moved.left + 2, moved.top + 2,
          [&] { return layout.BarButton(0).state == ButtonState::kPressed; });
    Release(moved.left + 2, moved.top + 2, [&] { return !layout.Pane(0).collapsed; });
    EXPECT_EQ(driver::Allocation(*left), layout.Pane(0).window_rect);

    const Rect close_right = layout.Pane(1).close_button.rect;
    Press(close_right.left + 3, close_right.top + 3,
          [&] { return layout.Pane(1).close_button.state == ButtonState::kPressed; });
    Release(close_right.left + 3, close_right.top + 3, [&] { return !right->IsShown(); });
    // With the right pane closed the left one spans the splitter, 1 in from the sides and the
    // bottom: 420 - 1 = 419 and 260 - 1 = 259.
    EXPECT_EQ(driver::Allocation(*left), (Rect{1, 21, 419, 259}));
    Screenshot("splitter-right-closed.png");
}

}  // namespace
}  // namespace torvex
