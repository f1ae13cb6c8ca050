// A conference between three copies of the real program in their call windows: alice picks bob
// and carol from her Activity menu, her call window holds the conference while theirs open by
// themselves with the invitation, each naming alice and the other guest; both accept, each of the
// three hears the two others through alice's mix, and alice's end ends it in every window and
// leaves both legs in her call log.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/call_steps.h"
#include "tests/e2e/picker_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// One of the three, with the sound server it speaks and listens on and the tone it speaks.
struct Party {
    const char* name;
    RunningCopy& copy;
    const test::PulseServer& sound;
    double tone;
};

// Bob and carol each in alice's list and not in each other's, so that what each guest learns of
// the other comes from the invitation; each copy with a sound server of its own.
class ConferenceE2eTest : public ScenarioTest {
protected:
    ConferenceE2eTest()
        : ScenarioTest({.carol = Cast::Carol::kAlicesContact, .sound = Cast::Sound::kEach}) {}
};

TEST_F(ConferenceE2eTest, AliceHoldsAConferenceInWhichEachHearsTheTwoOthersUntilSheEndsIt) {
    ASSERT_NO_FATAL_FAILURE(StartOnlineTrio(alice, bob, carol));

    // Activity > Call > Conference with your Contacts.
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::vector<driver::ShownWindow> carol_before = carol.Windows();
    const std::optional<driver::ShownWindow> picker = OpenActivityPicker(
        alice, "Call", "Conference with your Contacts", "conference_00_activity_menu");
    ASSERT_TRUE(picker.has_value()) << "alice's contact picker did not open";
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    ASSERT_NO_FATAL_FAILURE(PickEveryOnlineContact(alice, *picker, "conference_01"));

    const std::optional<driver::ShownWindow> alice_call = CallWindowOf(alice, alice_before, 0);
    ASSERT_TRUE(alice_call.has_value()) << "alice's call window did not open";
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("CALL", "In Conference With"); }, 30s))
        << alice.Page("CALL");
    EXPECT_TRUE(alice.Shows("CALL", "Bob Baker")) << alice.Page("CALL");
    EXPECT_TRUE(alice.Shows("CALL", "Carol Cole")) << alice.Page("CALL");

    // Each invitation names the host and the other guest, whom the guest does not know.
    const struct {
        RunningCopy& copy;
        const std::vector<driver::ShownWindow>& before;
        int column;
        const char* other;
    } guests[] = {{bob, bob_before, 1, "Carol Cole"}, {carol, carol_before, 2, "Bob Baker"}};
    std::vector<driver::ShownWindow> guest_calls;
    for (const auto& guest : guests) {
        const std::optional<driver::ShownWindow> call =
            CallWindowOf(guest.copy, guest.before, guest.column);
        ASSERT_TRUE(call.has_value()) << "a guest's call window did not open";
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return guest.copy.Shows("CALL", "Alice Able") &&
                       guest.copy.Shows("CALL", guest.other);
            },
            30s))
            << guest.copy.Page("CALL");
        EXPECT_TRUE(guest.copy.Shows("CALL", "href=\"AC:")) << guest.copy.Page("CALL");
        guest_calls.push_back(*call);
    }
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(guest_calls[0], "conference_02_invited_bob"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(guest_calls[1], "conference_02_invited_carol"));

    // Both accept and show the conference.
    ASSERT_NO_FATAL_FAILURE(Press(bob, kAcceptButton, "In Conference With"));
    ASSERT_NO_FATAL_FAILURE(Press(carol, kAcceptButton, "In Conference With"));

    // Each one's tone reaches the two others: the guests' through alice's mix.
    testing::TempFolder tones;
    const Party parties[] = {{"alice", alice, *alice_sound, 1000},
                             {"bob", bob, *bob_sound, 700},
                             {"carol", carol, *carol_sound, 450}};
    for (const Party& speaker : parties) {
        for (const Party& listener : parties) {
            if (&speaker != &listener) {
                EXPECT_TRUE(ToneCrosses(speaker.sound, listener.sound, speaker.tone, tones.Path()))
                    << speaker.name << "'s tone did not reach " << listener.name << "'s sink";
            }
        }
    }
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*alice_call, "conference_03_talking_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(guest_calls[0], "conference_03_talking_bob"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(guest_calls[1], "conference_03_talking_carol"));

    // Alice ends it: every window is ready again.
    ASSERT_NO_FATAL_FAILURE(Press(alice, kEndCallButton, "Ready"));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return bob.Shows("CALL", "Ready") && carol.Shows("CALL", "Ready"); }, 30s))
        << bob.Page("CALL") << "\n"
        << carol.Page("CALL");
    // The idle page's buttons show again in each window before its picture is kept.
    for (const driver::ShownWindow& window : {*alice_call, guest_calls[0], guest_calls[1]}) {
        EXPECT_TRUE(FindInBand(window, kActions, kEndCallRed).has_value())
            << "an idle call page shows no buttons";
    }
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*alice_call, "conference_04_ended_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(guest_calls[0], "conference_04_ended_bob"));
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(guest_calls[1], "conference_04_ended_carol"));

    // Alice's call log lists both legs of the conference she ended.
    const std::optional<driver::ShownWindow> log = OpenCallLogs(alice, "bob", {0, 0});
    ASSERT_TRUE(log.has_value()) << alice.Page("CALLLOGS");
    EXPECT_TRUE(alice.Shows("CALLLOGS", "href=\"C:carol\"")) << alice.Page("CALLLOGS");
    ASSERT_NO_FATAL_FAILURE(KeepCallPicture(*log, "conference_05_call_log_alice"));
}

}  // namespace
}  // namespace torvex
