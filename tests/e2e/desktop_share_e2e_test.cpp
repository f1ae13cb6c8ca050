// Desktop sharing between two copies of the real program in their windows. Alice's copy runs on
// an X display of its own, as on another computer, with a test client's window on it; bob's runs
// on the test's display. Bob asks to see alice's desktop from the menu of her row, alice accepts,
// and bob's viewer window shows her screen. Whether his input reaches her client follows what
// she chose in her request window (view only, or view and control), and either side's Stop
// sharing ends it on both sides. Alice may also offer her desktop herself, from her Activity
// menu, choosing in the contact picker whether bob may control it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/chat_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"
#include "tests/support/x11_test_window.h"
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
// The second of the two choices of a request or of the picker, view and control, as chosen.
constexpr char kControlChosen[] =
    "href=\"SHAREMODE\" role=\"radio\" data-mark=\"radio_button_on.png\"";
// The middle of "View my Contact's Desktop", the last entry but one of a row's menu, lies this
// far above the menu's bottom.
constexpr int kViewDesktopAbove = 40;
// The menu bar's menus: rows of 24 pixels below a border of 4; Desktop Share is the fourth
// entry of Activity, and Share my Desktop and Stop Sharing the second and third of its own menu.
constexpr int kMenuBorder = 4;
constexpr int kMenuRow = 24;
constexpr int kDesktopShareEntry = 3;
constexpr int kShareMyDesktopEntry = 1;
constexpr int kStopSharingEntry = 2;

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

class DesktopShareE2eTest : public ScenarioTest {
protected:
    DesktopShareE2eTest() { alice.SetEnvironment("DISPLAY=" + alice_screen.Name()); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScenarioTest::SetUp());
        if (IsSkipped()) {
            return;
        }
        ASSERT_FALSE(alice_screen.Name().empty()) << "Xvfb did not start";
        // Opened after the toolkit's own, which stays the driver's first.
        alice_display.emplace(alice_screen.Name());
        ASSERT_TRUE(alice_display->IsOpen());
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

    // Alice writes bob a line in a chat window and closes it; bob closes the window it opened.
    void ChatBeforehand() {
        const std::string line = "Before the share";
        const std::vector<driver::ShownWindow> bob_before = bob.Windows();
        OnAlicesDisplay([&] {
            const std::optional<driver::ShownWindow> chat = OpenChatWith(alice, "Bob", 0);
            ASSERT_TRUE(chat.has_value()) << "alice's chat window did not open";
            ASSERT_NO_FATAL_FAILURE(SendLine(alice, *chat, line, line));
            ASSERT_TRUE(driver::CloseWindow(chat->id));
            EXPECT_TRUE(Closes(alice, chat->id)) << "alice's chat window stayed";
        });
        std::optional<driver::ShownWindow> bob_chat;
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                bob_chat = bob.NewWindow(bob_before);
                return bob_chat && bob.Shows("IMTRANSCRIPT", line);
            },
            30s))
            << "bob's chat window did not show the line";
        ASSERT_TRUE(driver::CloseWindow(bob_chat->id));
        EXPECT_TRUE(Closes(bob, bob_chat->id)) << "bob's chat window stayed";
    }

    // Runs work with the driver on alice's display.
    void OnAlicesDisplay(const std::function<void()>& work) { alice_display->Run(work); }

    // Bob asks to see alice's desktop; alice picks view and control when told to, and accepts.
    void AskAndAccept(bool control) {
        // Alice's windows before bob asks: her request window may open before the test looks.
        std::vector<driver::ShownWindow> alice_before;
        OnAlicesDisplay([&] { alice_before = alice.Windows(); });
        ASSERT_NO_FATAL_FAILURE(AskFromTheMenu());
        OnAlicesDisplay([&] { AcceptRequest(alice, alice_before, "Bob Baker", control, "02"); });
    }

    // "View my Contact's Desktop" in the menu of alice's row, until bob's waiting window tells
    // that he asked: a click that a busy machine lost is made again, as its user would, on the
    // menu when it is still open.
    void AskFromTheMenu() {
        std::optional<driver::ShownWindow> menu;
        bool asked = false;
        for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
            if (!menu || Closes(bob, menu->id, 1s)) {
                menu = bob.OpenMenu([&] { return OnlineRow(bob, "Alice"); }, true);
                ASSERT_TRUE(menu.has_value()) << "the menu of alice's row did not open";
                EXPECT_TRUE(driver::SaveScreenPicture(
                    menu->area, test::ArtifactPath("e2e_share_01_menu_bob.png").string()));
            }
            ASSERT_TRUE(driver::Click(
                {(menu->area.left + menu->area.right) / 2, menu->area.bottom - kViewDesktopAbove}));
            asked = driver::RunUntil([&] { return !bob.Page("DSWAIT").empty(); }, 20s);
        }
        ASSERT_TRUE(asked) << "bob did not ask: " << bob.Page("MAINVIEW.box");
    }

    // The copy's request window, once it names the contact who asks, is accepted (on the display
    // the driver acts on). A request to view the copy's desktop offers the choice between view
    // only and view and control; the second is picked first when told to. An offer of the
    // contact's own desktop offers no choice (control: nullopt). Kept as <step>_<copy>.png.
    static void AcceptRequest(RunningCopy& copy, const std::vector<driver::ShownWindow>& before,
                              const std::string& asker, std::optional<bool> control,
                              const std::string& step) {
        std::optional<driver::ShownWindow> request;
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                request = copy.NewWindow(before);
                return request && copy.Shows("DSIN", asker) &&
                       copy.ElementBox("DSIN", "a[href=ACCEPT]").has_value() &&
                       copy.Shows("DSIN", "href=\"SHAREMODE\"") == control.has_value();
            },
            60s))
            << "nothing was asked: " << copy.Page("DSIN");
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            request->area,
            test::ArtifactPath("e2e_share_" + step + "_request_" + copy.Name() + ".png").string()));
        if (control.value_or(false)) {
            // The second choice; the page shows it chosen.
            ASSERT_TRUE(copy.ClickElement("DSIN", "a[href=SHAREMODE]", [&] {
                return copy.Shows("DSIN", kControlChosen);
            })) << "view and control was not chosen";
            driver::Settle();
            EXPECT_TRUE(driver::SaveScreenPicture(
                request->area,
                test::ArtifactPath("e2e_share_" + step + "_control_" + copy.Name() + ".png")
                    .string()));
        }
        // Accepted once the request window closes.
        ASSERT_TRUE(copy.ClickElement("DSIN", "a[href=ACCEPT]", [&] {
            return Closes(copy, request->id, 0s);
        })) << "the request window stayed";
    }

    // On alice's display: Share my Desktop in Activity > Desktop Share opens the contact
    // picker; alice chooses view and control in its share-mode block, then bob, until her
    // waiting window tells that she asked. A click that a busy machine lost is made again.
    void OfferFromTheMenu() {
        std::optional<driver::ShownWindow> picker;
        for (int attempt = 0; attempt < 3 && !picker; ++attempt) {
            const std::optional<driver::ShownWindow> activity =
                alice.OpenMenuBarEntry(70, "share_06_activity_menu");
            ASSERT_TRUE(activity.has_value()) << "alice's Activity menu did not open";
            const std::optional<driver::ShownWindow> share_menu = alice.OpenMenu([&] {
                return std::optional<platform::ScreenPoint>(
                    {(activity->area.left + activity->area.right) / 2,
                     activity->area.top + kMenuBorder + kMenuRow * kDesktopShareEntry +
                         kMenuRow / 2});
            });
            ASSERT_TRUE(share_menu.has_value()) << "alice's Desktop Share menu did not open";
            EXPECT_TRUE(driver::SaveScreenPicture(
                share_menu->area,
                test::ArtifactPath("e2e_share_06_share_menu_alice.png").string()));
            const std::vector<driver::ShownWindow> before = alice.Windows();
            ASSERT_TRUE(driver::Click({(share_menu->area.left + share_menu->area.right) / 2,
                                       share_menu->area.top + kMenuBorder +
                                           kMenuRow * kShareMyDesktopEntry + kMenuRow / 2}));
            driver::RunUntil(
                [&] {
                    picker = alice.NewWindow(before);
                    return picker && alice.ElementBox("PICKER", "a[href=SHAREMODE]") &&
                           alice.ElementBox("PICKER", "a[href^=C:]");
                },
                20s);
        }
        ASSERT_TRUE(picker.has_value()) << "alice's contact picker did not open";
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            picker->area, test::ArtifactPath("e2e_share_07_picker_alice.png").string()));

        // View and control, the second choice.
        ASSERT_TRUE(alice.ClickElement("PICKER", "a[href=SHAREMODE]", [&] {
            return alice.Shows("PICKER", kControlChosen);
        })) << "view and control was not chosen";
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            picker->area, test::ArtifactPath("e2e_share_07_control_alice.png").string()));

        // Bob: the picker ends and alice waits for his answer.
        const bool asked = alice.ClickElement("PICKER", "a[href^=C:]",
                                              [&] { return !alice.Page("DSWAIT").empty(); });
        ASSERT_TRUE(asked) << "alice did not offer: " << alice.Page("MAINVIEW.box");
    }

    // Bob's viewer window, once it shows the client's rectangle on alice's screen, and where;
    // kept as e2e_share_<step>_viewer_bob.png.
    void FindViewer(driver::ShownWindow& viewer, platform::ScreenPoint& marker,
                    const std::string& step = "03") {
        std::optional<platform::ScreenPoint> found;
        ASSERT_TRUE(driver::RunUntil(
            [&] { return (found = driver::FindColour(kWholeScreen, kMarker)).has_value(); }, 60s))
            << "bob's viewer shows no rectangle of alice's"
            << (driver::SaveScreenPicture(kWholeScreen,
                                          test::ArtifactPath("e2e_share_failed_bob.png").string()),
                "");
        marker = *found;
        bool in_window = false;
        for (const driver::ShownWindow& window : bob.Windows()) {
            if (window.area.Contains(marker.x, marker.y)) {
                viewer = window;
                in_window = true;
            }
        }
        ASSERT_TRUE(in_window) << "the rectangle is in no window of bob's";
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            viewer.area, test::ArtifactPath("e2e_share_" + step + "_viewer_bob.png").string()));
        KeepAlicesScreen(step);
        EXPECT_EQ(driver::PixelAt({marker.x - 20, marker.y + 20}), 0x000000u);
    }

    // Alice let bob control: his click lands on her client at the same place of its rectangle,
    // and his key types in it.
    void BobControlsTheClient(const driver::ShownWindow& viewer, platform::ScreenPoint marker) {
        client.Focus();
        ASSERT_TRUE(driver::FocusWindow(viewer.id));
        ASSERT_TRUE(driver::Click({marker.x + 10, marker.y + 10}));
        const std::optional<test::X11TestWindow::Click> click = client.NextClick(10s);
        ASSERT_TRUE(click.has_value()) << "bob's click did not reach alice's client";
        EXPECT_EQ(click->button, 1u);
        EXPECT_EQ(click->x, kMarkerPart.left + 10);
        EXPECT_EQ(click->y, kMarkerPart.top + 10);
        ASSERT_TRUE(driver::TypeText("k"));
        EXPECT_EQ(client.NextKey(10s), std::optional<std::string>("k"));
    }

    // Stop sharing in the bar that tells the copy (on the display the driver acts on) of the
    // share: the bar closes.
    static void StopWithBar(RunningCopy& copy, const std::string& who) {
        std::optional<driver::ShownWindow> bar;
        std::optional<platform::ScreenPoint> stop;
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                for (const driver::ShownWindow& window : copy.Windows()) {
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
            << who << " has no bar to stop sharing with";
        EXPECT_TRUE(driver::SaveScreenPicture(
            bar->area, test::ArtifactPath("e2e_share_04_bar_" + who + ".png").string()));
        ASSERT_TRUE(driver::Click({stop->x + 4, stop->y + 4}));
        EXPECT_TRUE(Closes(copy, bar->id)) << who << "'s bar stayed";
    }

    void KeepAlicesScreen(const std::string& step) {
        OnAlicesDisplay([&] {
            driver::Settle();
            EXPECT_TRUE(driver::SaveScreenPicture(
                kWholeScreen, test::ArtifactPath("e2e_share_" + step + "_alice.png").string()));
        });
    }

    test::XvfbDisplay alice_screen;
    std::optional<driver::OtherDisplay> alice_display;
    test::X11TestWindow client{kClientArea, alice_screen.Name().c_str()};
};

// Alice and bob chatted in windows they closed before he asks: the windows that open now have
// their own sizes, whatever pages the closed windows showed.
TEST_F(DesktopShareE2eTest, BobWatchesAlicesDesktopUntilSheStops) {
    ASSERT_NO_FATAL_FAILURE(ChatBeforehand());
    ASSERT_NO_FATAL_FAILURE(AskAndAccept(false));
    driver::ShownWindow viewer;
    platform::ScreenPoint marker;
    ASSERT_NO_FATAL_FAILURE(FindViewer(viewer, marker));

    // Alice let bob watch only: his click on the rectangle and his key do not reach her client.
    client.Focus();
    ASSERT_TRUE(driver::Click({marker.x + 10, marker.y + 10}));
    ASSERT_TRUE(driver::FocusWindow(viewer.id));
    ASSERT_TRUE(driver::TypeText("k"));
    EXPECT_FALSE(client.NextClick(3s).has_value());
    EXPECT_FALSE(client.NextKey(1s).has_value());

    // Alice ends it: her bar closes, and so does bob's viewer.
    OnAlicesDisplay([&] { StopWithBar(alice, "alice"); });
    EXPECT_TRUE(Closes(bob, viewer.id)) << "bob's viewer stayed open";
    KeepAlicesScreen("05");
}

TEST_F(DesktopShareE2eTest, BobControlsAlicesDesktopUntilHeStops) {
    ASSERT_NO_FATAL_FAILURE(AskAndAccept(true));
    driver::ShownWindow viewer;
    platform::ScreenPoint marker;
    ASSERT_NO_FATAL_FAILURE(FindViewer(viewer, marker));

    ASSERT_NO_FATAL_FAILURE(BobControlsTheClient(viewer, marker));
    KeepAlicesScreen("04_control");

    // Bob ends it with Stop Sharing in his menu bar's Activity menu (his viewer, over his main
    // window, moved down out of the way): his viewer closes, and so does alice's bar.
    ASSERT_TRUE(driver::MoveWindow(viewer.id, {viewer.area.left, kWholeScreen.bottom * 2 / 3}));
    const std::optional<driver::ShownWindow> activity =
        bob.OpenMenuBarEntry(70, "share_04_activity_menu");
    ASSERT_TRUE(activity.has_value()) << "bob's Activity menu did not open";
    const std::optional<driver::ShownWindow> share_menu = bob.OpenMenu([&] {
        return std::optional<platform::ScreenPoint>(
            {(activity->area.left + activity->area.right) / 2,
             activity->area.top + kMenuBorder + kMenuRow * kDesktopShareEntry + kMenuRow / 2});
    });
    ASSERT_TRUE(share_menu.has_value()) << "bob's Desktop Share menu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        share_menu->area, test::ArtifactPath("e2e_share_04_stop_menu_bob.png").string()));
    ASSERT_TRUE(driver::Click(
        {(share_menu->area.left + share_menu->area.right) / 2,
         share_menu->area.top + kMenuBorder + kMenuRow * kStopSharingEntry + kMenuRow / 2}));
    EXPECT_TRUE(Closes(bob, viewer.id)) << "bob's viewer stayed open";
    OnAlicesDisplay([&] {
        EXPECT_TRUE(driver::RunUntil(
            [&] {
                const std::vector<driver::ShownWindow> shown = alice.Windows();
                return std::none_of(shown.begin(), shown.end(), [](auto& window) {
                    return window.area.top < 10 && window.area.Height() < 80;
                });
            },
            30s))
            << "alice's bar stayed";
    });
    KeepAlicesScreen("05_control");
}

// Alice offers her desktop to bob herself, choosing view and control in the picker; bob is
// asked, accepts, and his viewer shows her screen, where his click and key reach her client.
// Alice, whose desktop is shared, ends it with her bar, and bob's viewer closes.
TEST_F(DesktopShareE2eTest, AliceOffersHerDesktopWithControlAndBobsViewerShowsIt) {
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    OnAlicesDisplay([&] { ASSERT_NO_FATAL_FAILURE(OfferFromTheMenu()); });
    ASSERT_NO_FATAL_FAILURE(AcceptRequest(bob, bob_before, "Alice Able", std::nullopt, "08"));
    EXPECT_TRUE(bob.Shows("DSIN", "wants to show you their desktop")) << bob.Page("DSIN");
    driver::ShownWindow viewer;
    platform::ScreenPoint marker;
    ASSERT_NO_FATAL_FAILURE(FindViewer(viewer, marker, "09"));

    ASSERT_NO_FATAL_FAILURE(BobControlsTheClient(viewer, marker));

    OnAlicesDisplay([&] { StopWithBar(alice, "alice"); });
    EXPECT_TRUE(Closes(bob, viewer.id)) << "bob's viewer stayed open";
    KeepAlicesScreen("10_offered");
}

}  // namespace
}  // namespace torvex
