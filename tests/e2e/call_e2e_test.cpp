// Calls between copies of the real program in their call windows: alice places a call from bob's
// row in her contact list, bob's call window shows the call and he accepts it, both windows show
// the connected line with a running timer, alice holds and resumes the call, and bob ends it.
// Each copy speaks and listens on a sound server of its own, and a tone crosses the call both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/call_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// A coarse sample of the timer's rectangle as the screen shows it.
std::vector<uint32_t> TimerPixels(const driver::ShownWindow& window) {
    std::vector<uint32_t> pixels;
    const std::optional<int> top = PageTop(window);
    if (!top) {
        return pixels;
    }
    for (int y = kTimer.top; y < kTimer.bottom; y += 2) {
        for (int x = kTimer.left; x < kTimer.right; x += 2) {
            pixels.push_back(driver::PixelAt({window.area.left + x, *top + y}).value_or(0));
        }
    }
    return pixels;
}

// The timer shows segments, and they change within a few seconds: it runs.
bool TimerRuns(const driver::ShownWindow& window) {
    const std::vector<uint32_t> first = TimerPixels(window);
    const auto has_segments = [](const std::vector<uint32_t>& pixels) {
        return std::find(pixels.begin(), pixels.end(), 0x000000u) != pixels.end();
    };
    return has_segments(first) && driver::RunUntil(
                                      [&] {
                                          const std::vector<uint32_t> now = TimerPixels(window);
                                          return has_segments(now) && now != first;
                                      },
                                      10s);
}

bool TimerHidden(const driver::ShownWindow& window) {
    return driver::RunUntil(
        [&] {
            const std::vector<uint32_t> pixels = TimerPixels(window);
            return !pixels.empty() &&
                   std::find(pixels.begin(), pixels.end(), 0x000000u) == pixels.end();
        },
        10s);
}

// Alice and bob, each with a sound server of its own.
class CallE2eTest : public ScenarioTest {
protected:
    CallE2eTest() : ScenarioTest({.sound = Cast::Sound::kEach}) {}
};

TEST_F(CallE2eTest, BobAcceptsAliceCallInTheirCallWindowsAndEndsIt) {
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    ASSERT_NO_FATAL_FAILURE(PlaceCall(alice, "Bob", "e2e_call_01_contact_menu_alice"));

    // Alice's window calls; bob's opens by itself with the call to accept.
    const std::optional<driver::ShownWindow> alice_call = CallWindowOf(alice, alice_before, 0);
    ASSERT_TRUE(alice_call.has_value()) << "alice's call window did not open";
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("CALL", "Calling..."); }, 30s))
        << alice.Page("CALL");
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*alice_call, "02_calling_alice"));
    const std::optional<driver::ShownWindow> bob_call = CallWindowOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_call.has_value()) << "bob's call window did not open";
    ASSERT_TRUE(driver::RunUntil([&] { return bob.Shows("CALL", "Alice Able"); }, 30s))
        << bob.Page("CALL");
    EXPECT_TRUE(bob.Shows("CALL", "href=\"AC:")) << bob.Page("CALL");
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*bob_call, "03_ringing_bob"));

    // Accept: both windows show the connected line, and their timers run.
    ASSERT_NO_FATAL_FAILURE(Press(bob, kAcceptButton, "In Call With"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("CALL", "In Call With"); }, 30s))
        << alice.Page("CALL");
    EXPECT_TRUE(alice.Shows("CALL", "Bob Baker"));
    EXPECT_TRUE(bob.Shows("CALL", "Alice Able"));
    EXPECT_TRUE(TimerRuns(*alice_call)) << "alice's timer does not run";
    EXPECT_TRUE(TimerRuns(*bob_call)) << "bob's timer does not run";
    // Sound crosses the call both ways, from each copy's sound server to the other's.
    testing::TempFolder tones;
    EXPECT_TRUE(ToneCrosses(*alice_sound, *bob_sound, 1000, tones.Path()))
        << "alice's tone did not reach bob's sink";
    EXPECT_TRUE(ToneCrosses(*bob_sound, *alice_sound, 600, tones.Path()))
        << "bob's tone did not reach alice's sink";
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*alice_call, "04_connected_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*bob_call, "04_connected_bob"));

    // Hold, then resume, from alice's window.
    ASSERT_NO_FATAL_FAILURE(Press(alice, kHoldButton, "href=\"HO:"));
    EXPECT_TRUE(alice.Shows("CALL", "Call On Hold"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*alice_call, "05_held_alice"));
    ASSERT_NO_FATAL_FAILURE(Press(alice, kUnholdButton, "href=\"OH:"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*alice_call, "06_resumed_alice"));

    // Bob ends the call: both windows are ready again, their timers gone.
    ASSERT_NO_FATAL_FAILURE(Press(bob, kEndCallButton, "Ready"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("CALL", "Ready"); }, 30s))
        << alice.Page("CALL");
    EXPECT_TRUE(TimerHidden(*alice_call)) << "alice's timer still shows";
    EXPECT_TRUE(TimerHidden(*bob_call)) << "bob's timer still shows";
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*alice_call, "07_ended_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*bob_call, "07_ended_bob"));
}

}  // namespace
}  // namespace torvex
