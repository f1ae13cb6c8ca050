// Two copies of the real program on one display, signed in through their own forms against the
// local service and driven with the X server's pointer and keyboard, as their users would.
// What each window shows is read back from the pages the copies trace into their homes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Alice, and whom each scenario adds. All but one show their windows; the one without a display
// runs without one.
class TwoCopiesE2eTest : public ScenarioTest {
protected:
    TwoCopiesE2eTest() : ScenarioTest({.bob = false, .windows = false}) {}
};

TEST_F(TwoCopiesE2eTest, SignInSeeEachOtherGoAwayAndSignOut) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    ASSERT_TRUE(AddBob(service));
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());

    // Both sign in through their forms, and each sees the other online.
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(bob.SignIn("bob", "secret2"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Bob", "ONLINE") && ShowsContactAs(bob, "Alice", "ONLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << bob.Page("MAINVIEW") << "\n"
        << alice.LogTail() << bob.LogTail();
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("01_signed_in"));
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("01_signed_in"));

    // Bob chooses Away from the presence menu of his top band, and alice sees it.
    const std::optional<driver::ShownWindow> menu = bob.OpenPresenceMenu();
    ASSERT_TRUE(menu.has_value()) << "bob's presence menu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(menu->area,
                                          test::ArtifactPath("e2e_02_presence_menu.png").string()));
    // Online, Busy, Away, Hidden: the third of four rows.
    ASSERT_TRUE(driver::Click(
        {(menu->area.left + menu->area.right) / 2, menu->area.top + menu->area.Height() * 5 / 8}));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return bob.Shows("MAINTOP", "<b>Away</b>") && ShowsContactAs(alice, "Bob", "AWAY"); },
        30s))
        << bob.Page("MAINTOP") << "\n"
        << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("02_away"));
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("02_bob_away"));

    // Alice signs out from her File menu, and bob sees her offline.
    ASSERT_NO_FATAL_FAILURE(alice.SignOut("03_file_menu"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("MAINVIEW", "name=\"signin\"") &&
                   ShowsContactAs(bob, "Alice", "OFFLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << bob.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("03_signed_out"));
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("03_alice_offline"));
}

// Carol asks alice, who accepts; the service then dies as a crash would end it and starts again
// on its data, and both sign out and in again to find each other where they were.
TEST_F(TwoCopiesE2eTest, AnAcceptedRequestLinksBothAndOutlivesTheServicesRestart) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    ASSERT_TRUE(AddCarol(service, false));
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(carol.Start());
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol.SignIn("carol", "secret3", RunningCopy::Submit::kEnter));

    ASSERT_NO_FATAL_FAILURE(carol.AskToAdd("alice"));
    ASSERT_NO_FATAL_FAILURE(alice.AcceptRequest());
    const auto linked = [&] {
        return ShowsContactAs(alice, "Carol", "ONLINE") && ShowsContactAs(carol, "Alice", "ONLINE");
    };
    ASSERT_TRUE(driver::RunUntil(linked, 30s)) << alice.Page("MAINVIEW") << "\n"
                                               << carol.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("05_accepted"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("05_accepted"));

    service.Kill();
    ASSERT_TRUE(service.Start());
    // Alice leaves first, so that carol, still signed in, sees her go through the new service.
    ASSERT_NO_FATAL_FAILURE(alice.SignOut("06_file_menu"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("MAINVIEW", "name=\"signin\"") &&
                   ShowsContactAs(carol, "Alice", "OFFLINE");
        },
        30s))
        << carol.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(carol.SignOut("06_file_menu"));
    ASSERT_TRUE(driver::RunUntil([&] { return carol.Shows("MAINVIEW", "name=\"signin\""); }, 30s));
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol.SignIn("carol", "secret3"));
    ASSERT_TRUE(driver::RunUntil(linked, 30s)) << alice.Page("MAINVIEW") << "\n"
                                               << carol.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("06_after_restart"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("06_after_restart"));
}

// Alice blocks carol from the menu of carol's row in her list: carol sees alice offline, and
// alice sees carol blocked.
TEST_F(TwoCopiesE2eTest, AliceBlocksCarolWhoThenSeesHerOffline) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    ASSERT_TRUE(AddCarol(service, true));
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(carol.Start());
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol.SignIn("carol", "secret3"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Carol", "ONLINE") &&
                   ShowsContactAs(carol, "Alice", "ONLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << carol.Page("MAINVIEW") << "\n"
        << alice.LogTail() << carol.LogTail();
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("07_carol_online"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("07_alice_online"));

    // Carol's name, right of her row's online mark, the list's only one; the right button opens
    // the row's menu.
    const auto carol_row = [&] { return OnlineRow(alice, "Carol"); };
    const std::optional<driver::ShownWindow> menu = alice.OpenMenu(carol_row, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of carol's row did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        menu->area, test::ArtifactPath("e2e_07_contact_menu_alice.png").string()));
    // Eight entries, a separator, Add, Delete and Move Contact, then Block Contact: its middle
    // lies 288 pixels down the 428 of the menu.
    ASSERT_TRUE(driver::Click({(menu->area.left + menu->area.right) / 2,
                               menu->area.top + menu->area.Height() * 288 / 428}));

    // Blocking asks nothing: the list shows carol blocked, her mark red, and carol sees alice go.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Carol", "BLOCKED") &&
                   ShowsContactAs(carol, "Alice", "OFFLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << carol.Page("MAINVIEW");
    // Her row shows the red mark.
    const std::optional<platform::Rect> blocked =
        alice.FindElement("MAINVIEW", "a[class=row][text^=Carol]");
    ASSERT_TRUE(blocked.has_value()) << alice.Page("MAINVIEW");
    EXPECT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(*blocked, kStateBlockedRed, 8).has_value(); }, 30s));
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("08_carol_blocked"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("08_alice_offline"));
}

TEST_F(TwoCopiesE2eTest, SigningInElsewhereEndsTheFirstCopysSession) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    ASSERT_TRUE(AddBob(service));
    RunningCopy first(service, 11, "alice_first", 0);
    RunningCopy second(service, 13, "alice_second", 1);
    first.MakeCriticalsFatal();
    second.MakeCriticalsFatal();
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ASSERT_NO_FATAL_FAILURE(first.SignIn("alice", "secret1"));
    const std::vector<driver::ShownWindow> before = first.Windows();

    ASSERT_NO_FATAL_FAILURE(second.SignIn("alice", "secret1"));
    // The first copy is back at its form, and says why in a box of its own.
    std::optional<driver::ShownWindow> box;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            box = first.NewWindow(before);
            return box && first.Shows("MAINVIEW", "name=\"signin\"") &&
                   first.Page("MAINVIEW.box") ==
                       "You have been signed out, as you have logged in at a different location";
        },
        60s))
        << first.Page("MAINVIEW.box");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        box->area, test::ArtifactPath("e2e_04_signed_in_elsewhere.png").string()));
    ASSERT_NO_FATAL_FAILURE(second.KeepPicture("04_signed_in"));
    // Ended with the box still open, the first copy touches nothing of it that has gone.
    EXPECT_TRUE(first.Stop());
    EXPECT_TRUE(second.Stop());
}

// Alice sets a custom picture through the picture screen, choosing the file in the desktop's
// file chooser; bob's contact list shows it without signing in again.
TEST_F(TwoCopiesE2eTest, ACustomPictureSetByAliceShowsInBobsList) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    ASSERT_TRUE(AddBob(service));
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(bob.SignIn("bob", "secret2"));
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(bob, "Alice", "ONLINE"); }, 30s))
        << bob.Page("MAINVIEW") << "\n"
        << alice.LogTail() << bob.LogTail();

    // The own picture at the left of the top band opens the picture screen.
    const std::vector<driver::ShownWindow> before = alice.Windows();
    std::optional<driver::ShownWindow> screen;
    ASSERT_TRUE(alice.ClickElement("MAINTOP", "a[href=CHANGEDISPLAY]", [&] {
        screen = alice.NewWindow(before);
        return screen && alice.Shows("CUSTOMPICTURE", "href=\"BROWSE\"");
    })) << "alice's picture screen did not open";

    // Browse, the first of the page's three buttons.
    ASSERT_TRUE(alice.FindElement("CUSTOMPICTURE", "a[href=BROWSE]").has_value());
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        screen->area, test::ArtifactPath("e2e_05_picture_screen.png").string()));
    const std::vector<driver::ShownWindow> with_screen = alice.Windows();
    std::optional<driver::ShownWindow> chooser;
    ASSERT_TRUE(alice.ClickElement("CUSTOMPICTURE", "a[href=BROWSE]", [&] {
        return (chooser = alice.NewWindow(with_screen)).has_value();
    })) << "the file chooser did not open";
    driver::Settle();
    const std::string picture = std::string(TORVEX_FIXTURES_DIR) + "/pictures/square.png";
    ASSERT_NO_FATAL_FAILURE(alice.ChooseInChooser(
        *chooser, picture, [&] { return alice.Shows("CUSTOMPICTURE", picture); },
        "06_file_chooser"))
        << alice.Page("CUSTOMPICTURE.box");
    // Save, once the page showing the chosen picture is laid out.
    ASSERT_TRUE(alice.FindElement("CUSTOMPICTURE", "a[href=SAVE]").has_value());
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        screen->area, test::ArtifactPath("e2e_07_picture_chosen.png").string()));
    ASSERT_TRUE(alice.ClickElement(
        "CUSTOMPICTURE", "a[href=SAVE]",
        [&] { return alice.Shows("MAINTOP", "/cpics/") && bob.Shows("MAINVIEW", "/cpics/"); }))
        << alice.Page("MAINTOP") << "\n"
        << bob.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("05_own_picture"));
    // Alice's card, with her picture, shows while the pointer rests on her row.
    const std::optional<driver::ShownWindow> bob_window = bob.MainWindow();
    ASSERT_TRUE(bob_window.has_value());
    const std::optional<platform::Rect> alice_row =
        bob.FindElement("MAINVIEW", "a[class=row][text^=Alice]");
    ASSERT_TRUE(alice_row.has_value()) << bob.Page("MAINVIEW");
    ASSERT_TRUE(driver::MovePointer(
        {(alice_row->left + alice_row->right) / 2, (alice_row->top + alice_row->bottom) / 2}));
    // The picture's orange disc, in the card that fades in after a moment below her row.
    EXPECT_TRUE(driver::RunUntil(
        [&] {
            const platform::Rect list{bob_window->area.left, alice_row->top, bob_window->area.right,
                                      bob_window->area.bottom};
            return driver::FindColour(list, kPictureOrange, 24).has_value();
        },
        30s));
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("05_alice_picture"));
}

// Without a display nothing can be clicked: each copy signs in by itself with the sign-in it
// remembers as it starts, and signs out by ending as the desktop ends it.
TEST_F(TwoCopiesE2eTest, DisplayFreeCopiesSignInSeeEachOtherAndOutliveTheServicesRestart) {
    ASSERT_TRUE(AddBob(service));
    RunningCopy alice(service, 11, "alice", RunningCopy::kNoDisplay);
    RunningCopy bob(service, 12, "bob", RunningCopy::kNoDisplay);
    alice.RememberSignIn("alice", "secret1");
    bob.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());
    const auto both_online = [&] {
        return ShowsContactAs(alice, "Bob", "ONLINE") && ShowsContactAs(bob, "Alice", "ONLINE");
    };
    ASSERT_TRUE(driver::RunUntil(both_online, 60s)) << alice.Page("MAINVIEW") << "\n"
                                                    << bob.Page("MAINVIEW") << "\n"
                                                    << alice.LogTail() << bob.LogTail();

    alice.Stop();
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(bob, "Alice", "OFFLINE"); }, 30s))
        << bob.Page("MAINVIEW");

    // Bob stays signed in across the service's crash; alice comes back after it.
    service.Kill();
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(driver::RunUntil(both_online, 60s)) << alice.Page("MAINVIEW") << "\n"
                                                    << bob.Page("MAINVIEW") << "\n"
                                                    << alice.LogTail() << bob.LogTail();

    // Bob signs in from a second copy, and the first ends its session with the message.
    RunningCopy second(service, 13, "bob_second", RunningCopy::kNoDisplay);
    second.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return bob.Shows("MAINVIEW", "name=\"signin\"") &&
                   bob.Page("MAINVIEW.box") ==
                       "You have been signed out, as you have logged in at a different location" &&
                   ShowsContactAs(second, "Alice", "ONLINE");
        },
        60s))
        << bob.Page("MAINVIEW.box") << "\n"
        << second.Page("MAINVIEW") << "\n"
        << second.LogTail();
}

}  // namespace
}  // namespace torvex
