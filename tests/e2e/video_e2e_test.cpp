// A video session between copies of the real program in their video windows: alice starts it
// from bob's row in her contact list, bob's video window opens with the request and he accepts
// it, each window shows its own test picture and the other's, and bob ends the session, which
// closes both windows. In another run alice opens the conference window from her Video menu
// first, and it follows the session: bob on its second seat with the pictures he sends, then
// alice alone again once bob ends it. In a third, carol's end of a session that is not hers
// leaves alice's session with bob, its window and its pictures as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "presence/peer_message_commands.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The conference page's End button.
constexpr uint32_t kEndRed = 0xD9413A;
// The cyan bar of the test picture.
constexpr uint32_t kTestPictureCyan = 0x00BFBF;
// The conference page's Start button, and the mark of a seat whose pictures arrive.
constexpr uint32_t kStartBlue = 0x3A5FA8;
constexpr uint32_t kLiveGreen = 0x2ECC71;
// The bottom of the screen the scenarios run on.
constexpr int kScreenBottom = 1024;

// The copy's video window, the new window of the video page's width (a notice or a closing menu
// may show beside it), once it shows, moved below the main windows into the copy's column.
std::optional<driver::ShownWindow> VideoWindowOf(RunningCopy& copy,
                                                 const std::vector<driver::ShownWindow>& before,
                                                 int column) {
    // The windows are wider than half the screen: alice's at the top left, bob's at the bottom
    // right, where only their empty corners overlap.
    const platform::ScreenPoint place{column * 555, column * 464};
    const auto video = [&]() -> std::optional<driver::ShownWindow> {
        for (const driver::ShownWindow& shown : copy.Windows()) {
            if (shown.area.Width() == 725 &&
                std::none_of(before.begin(), before.end(),
                             [&](auto& old) { return old.id == shown.id; })) {
                return shown;
            }
        }
        return std::nullopt;
    };
    std::optional<driver::ShownWindow> found;
    driver::RunUntil(
        [&] {
            found = video();
            if (!found || !copy.Shows("VIDEO", "Remote Video")) {
                return false;
            }
            if (found->area.left == place.x && found->area.top == place.y) {
                return true;
            }
            driver::MoveWindow(found->id, place);
            return false;
        },
        60s);
    return found && found->area.left == place.x ? found : std::nullopt;
}

// Clicks the video page's link to that target ("ACCEPT", "END") until the page holds `then`.
void PressVideoLink(RunningCopy& copy, const std::string& target, const std::string& then) {
    ASSERT_TRUE(copy.ClickElement("VIDEO", "a[href=" + target + "]", [&] {
        return then.empty() || copy.Shows("VIDEO", then);
    })) << copy.Page("VIDEO");
    driver::MovePointer({1279, 1023});
}

// The page's own picture areas, below the window's menu bar: the local one and the small remote
// one, each a little inside its border.
constexpr int kMenuBar = 25;
constexpr platform::Rect kLocalArea{49, 208, 237, 348};
constexpr platform::Rect kRemoteArea{405, 207, 593, 347};

// The window shows the test picture in its own (local) or the peer's (remote) area.
bool ShowsTestPicture(const driver::ShownWindow& window, bool peer) {
    const platform::Rect area = peer ? kRemoteArea : kLocalArea;
    const int left = window.area.left;
    const int top = window.area.top + kMenuBar;
    const platform::Rect on_screen{left + area.left, top + area.top, left + area.right,
                                   top + area.bottom};
    return driver::RunUntil(
        [&] { return driver::FindColour(on_screen, kTestPictureCyan, 24).has_value(); }, 30s);
}

// Whether the copy's window goes within the bound.
bool Closes(RunningCopy& copy, const driver::ShownWindow& window) {
    return driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = copy.Windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](auto& open) { return open.id == window.id; });
        },
        30s);
}

void KeepPicture(const driver::ShownWindow& window, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_video_" + step + ".png").string()));
}

// "Start Video Session", the second entry of the menu that the right button opens on the
// contact's row, 42 pixels down the 428 of the menu.
void AskForVideo(RunningCopy& copy, const std::string& contact) {
    const std::optional<driver::ShownWindow> menu =
        copy.OpenMenu([&] { return OnlineRow(copy, contact); }, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of " << contact << "'s row did not open";
    ASSERT_TRUE(driver::Click({(menu->area.left + menu->area.right) / 2,
                               menu->area.top + menu->area.Height() * 42 / 428}));
}

// Alice starts a session from bob's row and bob accepts it; both windows show the session
// active with each other's picture. The video windows are returned in that order.
void StartActiveSession(RunningCopy& alice, RunningCopy& bob,
                        std::optional<driver::ShownWindow>& alice_video,
                        std::optional<driver::ShownWindow>& bob_video) {
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    ASSERT_NO_FATAL_FAILURE(AskForVideo(alice, "Bob"));
    alice_video = VideoWindowOf(alice, alice_before, 0);
    ASSERT_TRUE(alice_video.has_value()) << "alice's video window did not open";
    bob_video = VideoWindowOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_video.has_value()) << "bob's video window did not open";
    ASSERT_TRUE(
        driver::RunUntil([&] { return bob.Shows("VIDEO", "Incoming Video Session..."); }, 30s))
        << bob.Page("VIDEO");
    ASSERT_NO_FATAL_FAILURE(PressVideoLink(bob, "ACCEPT", "Video Session Active"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("VIDEO", "Video Session Active"); }, 30s))
        << alice.Page("VIDEO");
    EXPECT_TRUE(ShowsTestPicture(*alice_video, true)) << "bob's picture does not reach alice";
    EXPECT_TRUE(ShowsTestPicture(*bob_video, true)) << "alice's picture does not reach bob";
}

// The window of the copy that none of `before` was and that `found` picks, once there is one.
std::optional<driver::ShownWindow> NewWindowWhere(
    RunningCopy& copy, const std::vector<driver::ShownWindow>& before,
    const std::function<bool(const driver::ShownWindow&)>& found) {
    std::optional<driver::ShownWindow> window;
    driver::RunUntil(
        [&] {
            for (const driver::ShownWindow& shown : copy.Windows()) {
                if (found(shown) && std::none_of(before.begin(), before.end(),
                                                 [&](auto& old) { return old.id == shown.id; })) {
                    window = shown;
                    return true;
                }
            }
            return false;
        },
        30s);
    return window;
}

// Whether the conference window shows, painted, what a session or none offers below the seats
// (End, or Start and no End), and whether a seat is marked live.
bool ConferencePaints(const driver::ShownWindow& window, bool session, bool live) {
    const platform::Rect options{window.area.left, window.area.top + window.area.Height() * 3 / 4,
                                 window.area.right, window.area.bottom};
    const bool end = driver::FindColour(options, kEndRed, 8).has_value();
    const bool start = driver::FindColour(options, kStartBlue, 8).has_value();
    const bool marked = driver::FindColour(window.area, kLiveGreen, 8).has_value();
    return (session ? end : start && !end) && marked == live;
}

// Brings the conference window over the video windows opened after it and keeps its picture once
// it has painted what the page file says.
void KeepConference(const driver::ShownWindow& window, bool session, bool live,
                    const std::string& step) {
    ASSERT_TRUE(driver::RaiseWindow(window.id));
    EXPECT_TRUE(driver::RunUntil([&] { return ConferencePaints(window, session, live); }, 30s))
        << "the conference window did not paint " << step;
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_video_conf_" + step + ".png").string()));
}

// Opens alice's conference window from her Video menu and moves it into her column at the bottom
// of the screen, below her row of bob and beside bob's video window to come; the window once it
// offers a session with alice alone.
std::optional<driver::ShownWindow> OpenConferenceWindow(RunningCopy& alice,
                                                        const std::string& step) {
    // Activity > Video > Video Conference.
    const std::vector<driver::ShownWindow> before = alice.Windows();
    const std::optional<driver::ShownWindow> activity =
        alice.OpenMainMenu("Activity", "video_conf_" + step + "_activity_menu");
    if (!activity || !alice.ClickEntryNamed(*activity, "Video")) {
        ADD_FAILURE() << "alice's Activity menu did not open";
        return std::nullopt;
    }
    const std::optional<driver::ShownWindow> video_menu =
        NewWindowWhere(alice, before, [&](const driver::ShownWindow& shown) {
            return shown.id != activity->id && shown.area.left >= activity->area.right - 10;
        });
    if (!video_menu) {
        ADD_FAILURE() << "alice's Video menu did not open";
        return std::nullopt;
    }
    EXPECT_TRUE(driver::SaveScreenPicture(
        video_menu->area,
        test::ArtifactPath("e2e_video_conf_" + step + "_video_menu_alice.png").string()));
    if (!alice.ClickEntryNamed(*video_menu, "Video Conference")) {
        ADD_FAILURE() << "alice's Video menu has no Video Conference";
        return std::nullopt;
    }

    std::optional<driver::ShownWindow> conference = NewWindowWhere(
        alice, before, [](const driver::ShownWindow& shown) { return shown.area.Width() == 575; });
    if (!conference) {
        ADD_FAILURE() << "alice's conference window did not open";
        return std::nullopt;
    }
    const platform::ScreenPoint place{0, kScreenBottom - conference->area.Height()};
    driver::MoveWindow(conference->id, place);
    conference = NewWindowWhere(alice, before, [&](const driver::ShownWindow& shown) {
        return shown.area.Width() == 575 && shown.area.left == place.x && shown.area.top == place.y;
    });
    if (!conference) {
        ADD_FAILURE() << "alice's conference window did not move";
        return std::nullopt;
    }
    if (!driver::RunUntil([&] { return alice.Shows("VIDEOCONF", "No video session"); }, 30s)) {
        ADD_FAILURE() << alice.Page("VIDEOCONF");
        return std::nullopt;
    }
    return conference;
}

// How many of the peer's pictures alice's conference window counts; -1 while it shows none.
int64_t PicturesReceived(const RunningCopy& alice) {
    const std::string page = alice.Page("VIDEOCONF");
    const std::string label = "Pictures received: ";
    const size_t at = page.find(label);
    if (at == std::string::npos) {
        return -1;
    }
    int64_t count = 0;
    const char* digits = page.data() + at + label.size();
    const auto [end, error] = std::from_chars(digits, page.data() + page.size(), count);
    return error == std::errc() && end != digits ? count : -1;
}

// Alice and bob in each other's lists (carol is added by the scenarios that need her). No camera is
// used even where the machine has one: a video session sends the test picture.
class VideoE2eTest : public ScenarioTest {
protected:
    VideoE2eTest() {
        alice.SetEnvironment("TORVEX_VIDEO_TEST_PICTURE=1");
        bob.SetEnvironment("TORVEX_VIDEO_TEST_PICTURE=1");
    }
};

TEST_F(VideoE2eTest, AliceFollowsTheSessionInTheConferenceWindow) {
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    const std::optional<driver::ShownWindow> conference = OpenConferenceWindow(alice, "06");
    ASSERT_TRUE(conference.has_value());
    ASSERT_NO_FATAL_FAILURE(KeepConference(*conference, false, false, "08_alone_alice"));

    // With the session active, bob is on the second seat with the pictures he sends.
    std::optional<driver::ShownWindow> alice_video;
    std::optional<driver::ShownWindow> bob_video;
    ASSERT_NO_FATAL_FAILURE(StartActiveSession(alice, bob, alice_video, bob_video));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("VIDEOCONF", "Video Session Active") &&
                   alice.Shows("VIDEOCONF", "Bob Baker") &&
                   alice.Shows("VIDEOCONF", "Sending your camera") &&
                   !alice.Shows("VIDEOCONF", "Pictures received: 0<");
        },
        30s))
        << alice.Page("VIDEOCONF");
    ASSERT_NO_FATAL_FAILURE(KeepConference(*conference, true, true, "09_active_alice"));

    // Bob ends it: the video windows close and the conference window has alice alone again.
    ASSERT_TRUE(driver::RaiseWindow(bob_video->id));
    ASSERT_NO_FATAL_FAILURE(PressVideoLink(bob, "END", ""));
    EXPECT_TRUE(Closes(bob, *bob_video)) << "bob's video window stays";
    EXPECT_TRUE(Closes(alice, *alice_video)) << "alice's video window stays";
    EXPECT_TRUE(driver::RunUntil([&] { return alice.Shows("VIDEOCONF", "No video session"); }, 30s))
        << alice.Page("VIDEOCONF");
    ASSERT_NO_FATAL_FAILURE(KeepConference(*conference, false, false, "10_ended_alice"));
}

TEST_F(VideoE2eTest, AliceAndBobSeeEachOthersPictureUntilBobEndsTheSession) {
    // No camera is used even where the machine has one: each copy sends the test picture.
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    // "Start Video Session", the second entry of the menu that the right button opens on bob's
    // row, 42 pixels down the 428 of the menu.
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<driver::ShownWindow> menu =
        alice.OpenMenu([&] { return OnlineRow(alice, "Bob"); }, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of bob's row did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        menu->area, test::ArtifactPath("e2e_video_01_contact_menu_alice.png").string()));
    ASSERT_TRUE(driver::Click({(menu->area.left + menu->area.right) / 2,
                               menu->area.top + menu->area.Height() * 42 / 428}));

    // Alice's window waits for bob; bob's opens by itself with the request.
    const std::optional<driver::ShownWindow> alice_video = VideoWindowOf(alice, alice_before, 0);
    ASSERT_TRUE(alice_video.has_value()) << "alice's video window did not open";
    ASSERT_TRUE(driver::RunUntil(
        [&] { return alice.Shows("VIDEO", "Establishing Video Session..."); }, 30s))
        << alice.Page("VIDEO");
    ASSERT_NO_FATAL_FAILURE(KeepPicture(*alice_video, "02_waiting_alice"));
    const std::optional<driver::ShownWindow> bob_video = VideoWindowOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_video.has_value()) << "bob's video window did not open";
    ASSERT_TRUE(
        driver::RunUntil([&] { return bob.Shows("VIDEO", "Incoming Video Session..."); }, 30s))
        << bob.Page("VIDEO");
    EXPECT_TRUE(bob.Shows("VIDEO", "Alice Able"));
    ASSERT_NO_FATAL_FAILURE(KeepPicture(*bob_video, "03_asked_bob"));

    // Bob accepts: both windows show the session active, their own picture and the other's.
    ASSERT_NO_FATAL_FAILURE(PressVideoLink(bob, "ACCEPT", "Video Session Active"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("VIDEO", "Video Session Active"); }, 30s))
        << alice.Page("VIDEO");
    EXPECT_TRUE(alice.Shows("VIDEO", "Bob Baker"));
    EXPECT_TRUE(ShowsTestPicture(*alice_video, false)) << "alice's own picture does not show";
    EXPECT_TRUE(ShowsTestPicture(*alice_video, true)) << "bob's picture does not reach alice";
    EXPECT_TRUE(ShowsTestPicture(*bob_video, false)) << "bob's own picture does not show";
    EXPECT_TRUE(ShowsTestPicture(*bob_video, true)) << "alice's picture does not reach bob";
    ASSERT_NO_FATAL_FAILURE(KeepPicture(*alice_video, "04_active_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepPicture(*bob_video, "04_active_bob"));

    // Bob ends it: both windows close.
    ASSERT_NO_FATAL_FAILURE(PressVideoLink(bob, "END", ""));
    EXPECT_TRUE(Closes(bob, *bob_video)) << "bob's video window stays";
    EXPECT_TRUE(Closes(alice, *alice_video)) << "alice's video window stays";
    alice.KeepPicture("video_05_after");
}

// Carol, alice's contact too, asks alice for a video session while alice and bob are in theirs:
// carol's video window says that alice is in another video session, and alice's session runs on.
TEST_F(VideoE2eTest, ARequestToAliceInAnotherSessionTellsCarolSo) {
    ASSERT_TRUE(AddCarol(service, true));
    carol.SetEnvironment("TORVEX_VIDEO_TEST_PICTURE=1");
    carol.RememberSignIn("carol", "secret3");
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    ASSERT_TRUE(carol.Start());
    ASSERT_TRUE(driver::RunUntil(
        [&] { return ShowsContactAs(carol, "Alice", "ONLINE") && carol.MainWindow().has_value(); },
        60s))
        << carol.Page("MAINVIEW");
    std::optional<driver::ShownWindow> alice_video;
    std::optional<driver::ShownWindow> bob_video;
    ASSERT_NO_FATAL_FAILURE(StartActiveSession(alice, bob, alice_video, bob_video));

    // Start Video Session from alice's row, as alice did from bob's.
    const std::vector<driver::ShownWindow> carol_before = carol.Windows();
    ASSERT_NO_FATAL_FAILURE(AskForVideo(carol, "Alice"));
    // Carol's window over bob's main window, where it hides no video window.
    const std::optional<driver::ShownWindow> carol_video = carol.NewWindowAt(
        carol_before, {555, 0}, [&] { return carol.Shows("VIDEO", "Remote Video"); }, 500);
    ASSERT_TRUE(carol_video.has_value()) << "carol's video window did not open";
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return carol.Shows("VIDEO", "Alice Able") &&
                   carol.Shows("VIDEO", "In another video session");
        },
        30s))
        << carol.Page("VIDEO");
    // Laid out: its Close button lies on the screen.
    EXPECT_TRUE(carol.FindElement("VIDEO", "a[href=END]", 30s).has_value()) << carol.Page("VIDEO");
    ASSERT_NO_FATAL_FAILURE(KeepPicture(*carol_video, "15_alice_busy_carol"));
    EXPECT_TRUE(alice.Shows("VIDEO", "Video Session Active")) << alice.Page("VIDEO");
    EXPECT_TRUE(ShowsTestPicture(*alice_video, true)) << "bob's picture no longer reaches alice";

    // Close ends carol's window alone.
    ASSERT_NO_FATAL_FAILURE(PressVideoLink(carol, "END", ""));
    EXPECT_TRUE(Closes(carol, *carol_video)) << "carol's video window stays";
    EXPECT_TRUE(alice.Shows("VIDEO", "Video Session Active")) << alice.Page("VIDEO");
}

// Carol, alice's contact too, ends a session that is none of hers while alice and bob are in
// theirs: alice's video window stays open and bob's pictures go on arriving, as her conference
// window counts them. Carol is a copy of the program without windows: no window of hers sends an
// end to a contact she is in no session with, but a copy whose own attempt has lapsed does.
TEST_F(VideoE2eTest, AnotherContactsEndLeavesAlicesSessionWithBobRunning) {
    ASSERT_TRUE(AddCarol(service, true));
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    test::ProgramCopy carol(service, 24);
    ASSERT_TRUE(carol.SignIn("carol", "secret3"));
    ASSERT_TRUE(carol.ContactBecomes(
        "alice", [](const ContactRecord& contact) { return contact.presence == 1; }, 30s));
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(alice, "Carol", "ONLINE"); }, 60s))
        << alice.Page("MAINVIEW") << "\n"
        << alice.LogTail();

    const std::optional<driver::ShownWindow> conference = OpenConferenceWindow(alice, "11");
    ASSERT_TRUE(conference.has_value());
    std::optional<driver::ShownWindow> alice_video;
    std::optional<driver::ShownWindow> bob_video;
    ASSERT_NO_FATAL_FAILURE(StartActiveSession(alice, bob, alice_video, bob_video));
    ASSERT_TRUE(driver::RunUntil([&] { return PicturesReceived(alice) > 0; }, 30s))
        << alice.Page("VIDEOCONF");
    ASSERT_NO_FATAL_FAILURE(KeepPicture(*alice_video, "12_active_alice"));

    // Carol ends her lapsed attempt, then asks again: busy alice answers that with her own end,
    // so once carol hears it alice has read carol's end.
    const std::string alice_at_carol = carol.core.CopyContactByLogin("alice")->cid;
    ASSERT_TRUE(carol.core.PrepareVideoSession(alice_at_carol));
    carol.core.StopVideoSession();
    ASSERT_TRUE(carol.core.PrepareVideoSession(alice_at_carol));
    carol.core.RequestVideoSession(alice_at_carol);
    ASSERT_TRUE(carol.WaitForType(kReportVideoClose));

    // A second's pictures later the window is open and the session runs on.
    const int64_t counted = PicturesReceived(alice);
    EXPECT_TRUE(driver::RunUntil([&] { return PicturesReceived(alice) > counted + 10; }, 30s))
        << alice.Page("VIDEOCONF");
    const std::vector<driver::ShownWindow> shown = alice.Windows();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](auto& open) {
        return open.id == alice_video->id;
    })) << "alice's video window closed";
    EXPECT_TRUE(alice.Shows("VIDEO", "Video Session Active")) << alice.Page("VIDEO");
    EXPECT_TRUE(ShowsTestPicture(*alice_video, true)) << "bob's picture no longer reaches alice";
    ASSERT_NO_FATAL_FAILURE(KeepPicture(*alice_video, "13_after_carols_end_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepConference(*conference, true, true, "14_after_carols_end_alice"));

    // Bob's end still ends it.
    ASSERT_TRUE(driver::RaiseWindow(bob_video->id));
    ASSERT_NO_FATAL_FAILURE(PressVideoLink(bob, "END", ""));
    EXPECT_TRUE(Closes(alice, *alice_video)) << "alice's video window stays";
}

}  // namespace
}  // namespace torvex
