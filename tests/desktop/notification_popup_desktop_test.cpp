#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "shell/notification_popup.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::ScreenPoint;
namespace driver = test::ui_driver;

constexpr uint32_t kPageColour = 0xCC2200;
// A popup's time runs from its opening: long enough for the page to be drawn on a busy machine,
// where the web view may take many seconds to start.
constexpr auto kLongEnough = 10000ms;
constexpr const char* kPage =
    "<html><body style='margin:0;background:#CC2200;height:100%'>alice signed in</body></html>";

class NotificationPopupDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display to show windows on";
        }
        ASSERT_TRUE(toolkit_.GetScreenAreas(areas_));
        // Away from where the popup comes.
        ASSERT_TRUE(driver::MovePointer({areas_.work.left + 5, areas_.work.top + 5}));
    }

    // A point inside the bottom-right corner of the work area, where the popup shows.
    ScreenPoint Corner() const { return {areas_.work.right - 20, areas_.work.bottom - 20}; }
    bool PageShownInCorner() const { return driver::PixelAt(Corner()) == kPageColour; }

    void Screenshot(const char* name) {
        driver::Settle();
        const Rect& w = areas_.work;
        EXPECT_TRUE(driver::SaveScreenPicture({w.right - 320, w.bottom - 200, w.right, w.bottom},
                                              test::ArtifactPath(name).string()));
    }

    platform::DesktopLoop loop_;
    platform::DesktopUiToolkit toolkit_;
    platform::ScreenAreas areas_;
    PopupStack stack_{loop_, toolkit_};
};

TEST_F(NotificationPopupDesktopTest, ShowsInTheCornerAndGoesAfterItsTime) {
    ASSERT_TRUE(stack_.Open(kPage, 2, kLongEnough));
    ASSERT_TRUE(driver::RunUntil([this] { return PageShownInCorner(); }, 30s));
    Screenshot("notification_popup_shown.png");

    ASSERT_TRUE(driver::RunUntil([this] { return stack_.Count() == 0; }, 30s));
    ASSERT_TRUE(driver::RunUntil([this] { return !PageShownInCorner(); }, 30s));
    Screenshot("notification_popup_gone.png");
}

TEST_F(NotificationPopupDesktopTest, PointerRestingOnThePopupKeepsIt) {
    // The pointer rests where the popup comes before it opens, so it is on the popup when its
    // time is up however long the page takes to draw.
    ASSERT_TRUE(driver::MovePointer(Corner()));
    ASSERT_TRUE(stack_.Open(kPage, 2, 1000ms));
    ASSERT_TRUE(driver::RunUntil([this] { return PageShownInCorner(); }, 30s));
    // Well past its time.
    driver::RunFor(3000ms);
    EXPECT_EQ(stack_.Count(), 1u);
    EXPECT_TRUE(PageShownInCorner());
    Screenshot("notification_popup_hovered.png");

    ASSERT_TRUE(driver::MovePointer({areas_.work.left + 5, areas_.work.top + 5}));
    ASSERT_TRUE(driver::RunUntil([this] { return stack_.Count() == 0; }, 30s));
    ASSERT_TRUE(driver::RunUntil([this] { return !PageShownInCorner(); }, 30s));
}

// Another program destroys the popup's window while it shows: the popup still goes after its time,
// the toolkit is never asked about the window that is gone (a critical would end the test), and
// the next popup shows in a window of its own.
TEST_F(NotificationPopupDesktopTest, APopupWhoseWindowIsDestroyedStillGoesAndTheNextShows) {
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
    ASSERT_TRUE(stack_.Open(kPage, 2, kLongEnough));
    ASSERT_TRUE(driver::RunUntil([this] { return PageShownInCorner(); }, 30s));
    std::optional<unsigned long> shown;
    for (const driver::ShownWindow& window : driver::ShownWindowsOfProcess(getpid())) {
        if (window.area.Contains(Corner().x, Corner().y)) {
            shown = window.id;
        }
    }
    ASSERT_TRUE(shown.has_value()) << "no window of the test's shows the popup";
    ASSERT_TRUE(driver::DestroyWindow(*shown));
    ASSERT_TRUE(driver::RunUntil([this] { return stack_.Count() == 0; }, 30s));

    ASSERT_TRUE(stack_.Open(kPage, 2, kLongEnough));
    ASSERT_TRUE(driver::RunUntil([this] { return PageShownInCorner(); }, 30s));
    Screenshot("notification_popup_after_destroyed.png");
    ASSERT_TRUE(driver::RunUntil([this] { return stack_.Count() == 0; }, 30s));
}

}  // namespace
}  // namespace torvex
