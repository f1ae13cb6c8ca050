// The viewer's window on the display, in front of the program's screen server over the UDP
// transport: it shows the shared screen in memory, as it is or stretched, in a window or over the
// whole screen, with its changes blacked out a while first when asked, and its pointer, keyboard
// and clipboard reach that screen.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <unistd.h>

#include "deskshare/ds_viewer_connection.h"
#include "platform/desktop/desktop_clipboard.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/gtk_viewer_window.h"
#include "tests/deskshare/share_rig.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace share_test;
namespace driver = test::ui_driver;

// A colour no window of the toolkit's theme paints.
constexpr uint32_t kMarker = 0xE0287A;
constexpr platform::Rect kWholeScreen{0, 0, 1280, 1024};

bool JournalHas(ShareRig& rig, const std::string& line) {
    const std::vector<std::string> journal = rig.screen.Journal();
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

// A viewer window in front of the rig's screen, with the marker on it, run on this thread's
// loop.
class ViewerWindowDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the viewer's window needs one (run under xvfb-run)";
        }
        rig.screen.FillRect({100, 60, 140, 100}, kMarker);
        ASSERT_TRUE(rig.Listen());
        ASSERT_EQ(rig.AddViewerPeer(true), DSServer::kOk);
    }

    void TearDown() override {
        if (viewer) {
            viewer->Stop();
            EXPECT_EQ(events.Codes(), (std::vector<int32_t>{10, 0, 1}));
        }
    }

    // Connects with those options and waits until the marker shows; where its top-left shows.
    void Open(const ViewerOptions& options, platform::ScreenPoint& marker) {
        DSPunchTransport& transport = *rig.viewer_transports.back();
        viewer = std::make_unique<DSViewerConnection>(
            [&](platform::ViewerWindow::Listener& listener, platform::ViewerFrame& frame) {
                return platform::CreateGtkViewerWindow(loop, listener, frame);
            });
        viewer->Configure(options, transport.LocalPort(), kShareIp, rig.share_transport.LocalPort(),
                          DSViewerConnection::kTransportUdp, &transport);
        viewer->AddListener(&events);
        // Run waits for the window, which opens on this thread's loop.
        std::optional<int> result;
        std::thread session([&] { result = viewer->Run(0, 0); });
        driver::RunUntil([&] { return events.Codes().size() >= 2; }, 20s);
        session.join();
        ASSERT_EQ(result, DSViewerConnection::kRunOk);
        EXPECT_FALSE(viewer->Window().IsNull());
        std::optional<platform::ScreenPoint> found;
        ASSERT_TRUE(driver::RunUntil(
            [&] { return (found = driver::FindColour(kWholeScreen, kMarker)).has_value(); }, 20s));
        driver::Settle();
        found = driver::FindColour(kWholeScreen, kMarker);
        ASSERT_TRUE(found.has_value());
        marker = *found;
    }

    ShareRig rig{true};
    platform::DesktopLoop loop;
    Events events;
    std::unique_ptr<DSViewerConnection> viewer;
};

// How many pixels of the row, from the point rightwards, have the colour.
int RunOf(platform::ScreenPoint from, uint32_t colour) {
    int length = 0;
    while (from.x + length < kWholeScreen.right &&
           driver::PixelAt({from.x + length, from.y}) == colour) {
        ++length;
    }
    return length;
}

TEST_F(ViewerWindowDesktopTest, TheWindowShowsTheSharedScreenAndPassesInputOn) {
    platform::ScreenPoint marker;
    ASSERT_NO_FATAL_FAILURE(Open(ViewerOptions{}, marker));
    EXPECT_TRUE(
        driver::SaveScreenPicture({marker.x - 110, marker.y - 70, marker.x + 80, marker.y + 80},
                                  test::ArtifactPath("viewer_window.png").string()));
    // The backdrop lies left of the marker, as on the shared screen.
    EXPECT_EQ(driver::PixelAt({marker.x - 50, marker.y + 10}), kBackdrop);
    EXPECT_EQ(RunOf({marker.x, marker.y + 10}, kMarker), 40);

    // A click, a key and the clipboard reach the shared screen.
    ASSERT_TRUE(driver::Click({marker.x + 5, marker.y + 5}));
    ASSERT_TRUE(driver::RunUntil([&] { return JournalHas(rig, "button 1 up"); }, 10s));
    EXPECT_TRUE(JournalHas(rig, "move 105,65"));
    EXPECT_TRUE(JournalHas(rig, "button 1 down"));
    ASSERT_TRUE(driver::TypeText("k"));
    EXPECT_TRUE(driver::RunUntil([&] { return JournalHas(rig, "k up"); }, 10s));

    platform::DesktopClipboard clipboard;
    clipboard.SetText("from\r\nbob");
    EXPECT_TRUE(driver::RunUntil([&] { return rig.screen.ClipboardText() == "from\nbob"; }, 10s));
    // The viewer puts the text up with carriage returns; the toolkit hands it to readers with
    // the desktop's own line ends.
    rig.screen.CopyText("to\nbob");
    EXPECT_TRUE(driver::RunUntil(
        [&] { return RfbCodec::StripCarriageReturns(clipboard.Text()) == "to\nbob"; }, 10s))
        << clipboard.Text();
}

TEST_F(ViewerWindowDesktopTest, AHalfSizeWindowShowsTheWholeScreenAndPointsIntoIt) {
    ViewerOptions options;
    options.scaling = true;
    options.scale_numerator = 1;
    options.scale_denominator = 2;
    platform::ScreenPoint marker;
    ASSERT_NO_FATAL_FAILURE(Open(options, marker));
    EXPECT_TRUE(
        driver::SaveScreenPicture({marker.x - 60, marker.y - 40, marker.x + 40, marker.y + 40},
                                  test::ArtifactPath("viewer_window_half.png").string()));
    // The 40-pixel marker shows 20 wide (give or take the blended edge); the screen's left edge
    // lies 50 shown pixels left of it.
    EXPECT_NEAR(RunOf({marker.x, marker.y + 10}, kMarker), 20, 1);
    EXPECT_EQ(driver::PixelAt({marker.x - 45, marker.y + 10}), kBackdrop);

    // A click on the marker lands on the shared screen at twice its distance from the corner.
    ASSERT_TRUE(driver::Click({marker.x + 5, marker.y + 5}));
    ASSERT_TRUE(driver::RunUntil([&] { return JournalHas(rig, "button 1 up"); }, 10s));
    EXPECT_TRUE(JournalHas(rig, "move 110,70") || JournalHas(rig, "move 111,71"))
        << ::testing::PrintToString(rig.screen.Journal());
}

TEST_F(ViewerWindowDesktopTest, AFullScreenViewScrollsWhileThePointerRestsAtTheScreenEdge) {
    ViewerOptions options;
    options.full_screen = true;
    options.scaling = true;
    options.scale_numerator = 10;
    options.scale_denominator = 1;
    // Shown 1600 x 1200 over the 1280 x 1024 screen: the marker starts at 1000, 600, its
    // stretched edge blended over a few pixels.
    platform::ScreenPoint marker;
    ASSERT_NO_FATAL_FAILURE(Open(options, marker));
    EXPECT_NEAR(marker.x, 1000, 6);
    EXPECT_NEAR(marker.y, 600, 6);
    const std::optional<driver::ShownWindow> window = [&]() -> std::optional<driver::ShownWindow> {
        for (const driver::ShownWindow& shown : driver::ShownWindowsOfProcess(getpid())) {
            if (shown.area.Contains(marker.x, marker.y)) {
                return shown;
            }
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->area.left, 0);
    EXPECT_EQ(window->area.top, 0);
    EXPECT_EQ(window->area.Width(), kWholeScreen.Width());
    EXPECT_EQ(window->area.Height(), kWholeScreen.Height());

    // Resting at the right edge scrolls the view to its end, 320 pixels on; nothing of it
    // reaches the shared screen.
    const std::size_t journal_before = rig.screen.Journal().size();
    ASSERT_TRUE(driver::MovePointer({kWholeScreen.right - 1, 300}));
    const platform::ScreenPoint scrolled{marker.x - 320, marker.y};
    EXPECT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(kWholeScreen, kMarker) == scrolled; }, 10s));
    driver::Settle();
    EXPECT_EQ(driver::FindColour(kWholeScreen, kMarker), scrolled);
    EXPECT_TRUE(driver::SaveScreenPicture(kWholeScreen,
                                          test::ArtifactPath("viewer_full_screen.png").string()));
    EXPECT_EQ(rig.screen.Journal().size(), journal_before);
}

TEST_F(ViewerWindowDesktopTest, WithAPaintDelayAChangedAreaShowsBlackBeforeItsNewPicture) {
    ViewerOptions options;
    options.paint_delay_ms = 2000;
    platform::ScreenPoint marker;
    ASSERT_NO_FATAL_FAILURE(Open(options, marker));

    constexpr uint32_t kChanged = 0x20C040;
    rig.screen.FillRect({100, 60, 140, 100}, kChanged);
    rig.screen.ReportChange({100, 60, 140, 100});
    const platform::ScreenPoint inside{marker.x + 20, marker.y + 20};
    ASSERT_TRUE(driver::RunUntil([&] { return driver::PixelAt(inside) == 0x000000u; }, 10s))
        << "the changed area never showed black";
    EXPECT_TRUE(
        driver::SaveScreenPicture({marker.x - 60, marker.y - 40, marker.x + 80, marker.y + 80},
                                  test::ArtifactPath("viewer_paint_delay.png").string()));
    // Only the changed area: the rest of the screen keeps its picture meanwhile.
    EXPECT_EQ(driver::PixelAt({marker.x - 20, marker.y + 20}), kBackdrop);
    EXPECT_TRUE(driver::RunUntil([&] { return driver::PixelAt(inside) == kChanged; }, 10s));
}

}  // namespace
}  // namespace torvex
