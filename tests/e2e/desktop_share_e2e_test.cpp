// Desktop sharing between two copies of the real program in their windows. Alice's copy runs on
// an X display of its own, as on another computer, with a test client's window on it; bob's runs
// on the test's display. Bob asks to see alice's desktop from the menu of her row, alice accepts,
// bob's viewer window shows her screen, his input does not reach it (she let him watch only), and
// her Stop sharing ends it on both sides.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ui_driver.h"
#include "platform/desktop/x11_test_window.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/xvfb_display.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The test client's rectangle on alice's screen, in a colour no window of the toolkit's theme
// paints, below where her request window opens.
constexpr uint32_t kMarker = 0xE0287A;
constexpr platform::Rect kClientArea{700, 700, 1000, 900};
constexpr platform::Rect kMarkerPart{40, 40, 260, 160};
constexpr platform::Rect kWholeScreen{0, 0, 1280, 1024};
// The request's Accept button.
constexpr uint32_t kPrimaryBlue = 0x3A5FA8;
// The middle of "View my Contact's Desktop", the last entry but one of a row's menu, lies this
// far above the menu's bottom.
constexpr int kViewDesktopAbove = 40;

// The copy's window of that id is no longer shown within the bound.
bool Closes(const RunningCopy& copy, unsigned long id,
            std::chrono::milliseconds within = std::chrono::seconds(30)) {
    return driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = copy.Windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](auto& window) { return window.id == id; });
        },
        within);
}

class DesktopShareE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
        }
        ASSERT_FALSE(alice_screen.Name().empty()) << "Xvfb did not start";
        // Opened after the toolkit's own, which stays the driver's first.
        alice_display.emplace(alice_screen.Name());
        ASSERT_TRUE(alice_display->IsOpen());
        ASSERT_TRUE(started);
        ASSERT_TRUE(client.IsOpen());
        // Each main window in its column, on its own display.
        ASSERT_NO_FATAL_FAILURE(StartSignedInPair(alice, bob));
        ASSERT_TRUE(driver::RunUntil([&] { return bob.MainWindow().has_value(); }, 30s));
        OnAlicesDisplay([&] {
            ASSERT_TRUE(driver::RunUntil([&] { return alice.MainWindow().has_value(); }, 30s));
        });
        // Drawn once alice's first windows have come and gone: the client paints no exposures.
        client.Fill(kMarkerPart, kMarker);
    }

    // Runs work with the driver on alice's display.
    void OnAlicesDisplay(const std::function<void()>& work) { alice_display->Run(work); }

    void KeepAlicesScreen(const std::string& step) {
        OnAlicesDisplay([&] {
            driver::Settle();
            EXPECT_TRUE(driver::SaveScreenPicture(
                kWholeScreen, test::ArtifactPath("e2e_share_" + step + "_alice.png").string()));
        });
    }

    test::XvfbDisplay alice_screen;
    std::optional<driver::OtherDisplay> alice_display;
    platform::X11TestWindow client{kClientArea, alice_screen.Name().c_str()};
    test::LocalServiceProcess service;
    bool started = StartService(service);
    RunningCopy alice{service, 11, "alice", 0, {"DISPLAY=" + alice_screen.Name()}};
    RunningCopy bob{service, 12, "bob", 1};
};

TEST_F(DesktopShareE2eTest, BobWatchesAlicesDesktopUntilSheStops) {
    // Bob: View my Contact's Desktop from the menu of alice's row.
    const std::optional<driver::ShownWindow> menu =
        bob.OpenMenu([&] { return OnlineRow(bob, "Alice"); }, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of alice's row did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        menu->area, test::ArtifactPath("e2e_share_01_menu_bob.png").string()));
    ASSERT_TRUE(driver::Click(
        {(menu->area.left + menu->area.right) / 2, menu->area.bottom - kViewDesktopAbove}));

    // Alice accepts in the request window that opens on her display.
    OnAlicesDisplay([&] {
        const std::vector<driver::ShownWindow> alice_before = alice.Windows();
        std::optional<driver::ShownWindow> request;
        std::optional<platform::ScreenPoint> accept;
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                request = alice.NewWindow(alice_before);
                if (!request || !alice.Shows("DSIN", "Bob Baker")) {
                    return false;
                }
                accept = driver::FindColour(request->area, kPrimaryBlue, 6);
                return accept.has_value();
            },
            60s))
            << "alice was asked nothing: " << alice.Page("DSIN");
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            request->area, test::ArtifactPath("e2e_share_02_request_alice.png").string()));
        // Accepted once the request window closes; a click that a busy machine lost (the page
        // may take clicks a while after it painted) is made again.
        bool accepted = false;
        for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
            ASSERT_TRUE(driver::Click({accept->x + 6, accept->y + 6}));
            accepted = Closes(alice, request->id, 10s);
        }
        ASSERT_TRUE(accepted) << "alice's request window stayed";
    });
    if (HasFatalFailure()) {
        return;
    }

    // Bob's viewer window shows alice's screen: the client's rectangle in its black window.
    std::optional<platform::ScreenPoint> marker;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (marker = driver::FindColour(kWholeScreen, kMarker)).has_value(); }, 60s))
        << "bob's viewer shows no rectangle of alice's"
        << (driver::SaveScreenPicture(kWholeScreen,
                                      test::ArtifactPath("e2e_share_failed_bob.png").string()),
            "");
    std::optional<driver::ShownWindow> viewer;
    for (const driver::ShownWindow& window : bob.Windows()) {
        if (window.area.Contains(marker->x, marker->y)) {
            viewer = window;
        }
    }
    ASSERT_TRUE(viewer.has_value()) << "the rectangle is in no window of bob's";
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        viewer->area, test::ArtifactPath("e2e_share_03_viewer_bob.png").string()));
    KeepAlicesScreen("03");
    EXPECT_EQ(driver::PixelAt({marker->x - 20, marker->y + 20}), 0x000000u);

    // Alice let bob watch only (her request window offers no control): his click on the
    // rectangle and his key do not reach her client.
    client.Focus();
    ASSERT_TRUE(driver::Click({marker->x + 10, marker->y + 10}));
    ASSERT_TRUE(driver::FocusWindow(viewer->id));
    ASSERT_TRUE(driver::TypeText("k"));
    EXPECT_FALSE(client.NextClick(3s).has_value());
    EXPECT_FALSE(client.NextKey(1s).has_value());

    // Alice ends it with Stop sharing in the bar that tells her that her desktop is shown: the
    // bar closes, and so does bob's viewer.
    OnAlicesDisplay([&] {
        std::optional<driver::ShownWindow> bar;
        std::optional<platform::ScreenPoint> stop;
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                for (const driver::ShownWindow& window : alice.Windows()) {
                    if (window.area.top < 10 && window.area.Height() < 80) {
                        bar = window;
                    }
                }
                // The link's white box, at the bar's right end right of the white text.
                stop = bar ? driver::FindColour({bar->area.right - 100, bar->area.top,
                                                 bar->area.right, bar->area.bottom},
                                                0xFFFFFF)
                           : std::nullopt;
                return stop.has_value();
            },
            30s))
            << "alice has no bar to stop sharing with";
        EXPECT_TRUE(driver::SaveScreenPicture(
            bar->area, test::ArtifactPath("e2e_share_04_bar_alice.png").string()));
        ASSERT_TRUE(driver::Click({stop->x + 4, stop->y + 4}));
        EXPECT_TRUE(Closes(alice, bar->id)) << "alice's bar stayed";
    });
    EXPECT_TRUE(Closes(bob, viewer->id)) << "bob's viewer stayed open";
    KeepAlicesScreen("05");
}

}  // namespace
}  // namespace torvex
