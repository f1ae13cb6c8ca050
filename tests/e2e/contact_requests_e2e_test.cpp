// Two copies of the real program whose users are strangers: one asks the other to become a
// contact, withdraws, asks again and is refused, then asks once more and is accepted. Each step
// shows on the other side at once, without anybody signing in again: the service tells it with
// its own stamped notice, and the copies tell each other too, through the relay when they stand on
// different addresses and straight when they share one.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// How long a step may take to show on the other side: the notices themselves take milliseconds,
// the rest is the windows drawing on a busy machine.
constexpr auto kAtOnce = 20s;

class ContactRequestsE2eTest : public ScenarioTest {
protected:
    ContactRequestsE2eTest() : ScenarioTest({.carol = Cast::Carol::kStranger, .bob = false}) {}

    // Carol asks alice, withdraws, asks again, is refused, asks once more and is accepted; the
    // pictures of each step are kept with the prefix.
    static void AskWithdrawRefuseAndAccept(RunningCopy& alice, RunningCopy& carol,
                                           const std::string& prefix) {
        const auto asked = [&] { return alice.Shows("MAINVIEW", "href=\"AC:"); };
        const auto pending = [&] { return carol.Shows("MAINVIEW", "href=\"DELP:"); };

        ASSERT_NO_FATAL_FAILURE(carol.AskToAdd("alice"));
        ASSERT_TRUE(driver::RunUntil([&] { return asked() && pending(); }, kAtOnce))
            << alice.Page("MAINVIEW") << "\n"
            << carol.Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(alice.KeepPicture(prefix + "1_asked"));

        // Withdraw asks first; Yes, the right one of the box's two buttons along its foot,
        // withdraws.
        const std::vector<driver::ShownWindow> before_box = carol.Windows();
        ASSERT_NO_FATAL_FAILURE(carol.KeepPicture(prefix + "2_withdraw"));
        ASSERT_TRUE(carol.ClickElement("MAINVIEW", "a[href^=DELP:]", [&] {
            return carol.Page("MAINVIEW.box") ==
                   "Do you wish to delete \"alice\" from your Pending Invitations";
        })) << "carol was asked nothing: " << carol.Page("MAINVIEW");
        const std::optional<driver::ShownWindow> box = carol.NewBox(before_box);
        ASSERT_TRUE(box.has_value()) << "carol was asked nothing";
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            box->area,
            test::ArtifactPath("e2e_" + prefix + "2_withdraw_question_carol.png").string()));
        ASSERT_TRUE(
            driver::Click({box->area.right - box->area.Width() / 4, box->area.bottom - 18}));
        ASSERT_TRUE(driver::RunUntil([&] { return !pending(); }, kAtOnce))
            << carol.Page("MAINVIEW");
        ASSERT_TRUE(driver::RunUntil([&] { return !asked(); }, kAtOnce)) << alice.Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(alice.KeepPicture(prefix + "2_withdrawn"));

        ASSERT_NO_FATAL_FAILURE(carol.AskToAdd("alice"));
        ASSERT_TRUE(driver::RunUntil([&] { return asked() && pending(); }, kAtOnce))
            << alice.Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(alice.KeepPicture(prefix + "3_reject"));
        ASSERT_TRUE(alice.ClickElement("MAINVIEW", "a[href^=RJ:]", [&] { return !asked(); }))
            << "alice's request stayed: " << alice.Page("MAINVIEW");
        ASSERT_TRUE(driver::RunUntil([&] { return !pending(); }, kAtOnce))
            << carol.Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(carol.KeepPicture(prefix + "3_refused"));

        ASSERT_NO_FATAL_FAILURE(carol.AskToAdd("alice"));
        ASSERT_TRUE(driver::RunUntil(asked, kAtOnce)) << alice.Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(alice.AcceptRequest());
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return !pending() && ShowsContactAs(alice, "Carol", "ONLINE") &&
                       ShowsContactAs(carol, "Alice", "ONLINE");
            },
            kAtOnce))
            << alice.Page("MAINVIEW") << "\n"
            << carol.Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(alice.KeepPicture(prefix + "4_accepted"));
        ASSERT_NO_FATAL_FAILURE(carol.KeepPicture(prefix + "4_accepted"));
    }
};

// On addresses of their own the copies' public addresses differ: what they tell each other of a
// request, its withdrawal and its refusal goes through the service's relay.
TEST_F(ContactRequestsE2eTest, EachStepShowsAtOnceThroughTheRelay) {
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(carol.Start());
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol.SignIn("carol", "secret3"));
    ASSERT_NO_FATAL_FAILURE(AskWithdrawRefuseAndAccept(alice, carol, "20_relay_"));
}

// Sharing one address, the copies tell each other straight.
TEST_F(ContactRequestsE2eTest, EachStepShowsAtOnceStraight) {
    RunningCopy alice_here(service, 11, "alice", 0);
    RunningCopy carol_here(service, 11, "carol", 2);
    ASSERT_TRUE(alice_here.Start());
    ASSERT_TRUE(carol_here.Start());
    ASSERT_NO_FATAL_FAILURE(alice_here.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol_here.SignIn("carol", "secret3"));
    ASSERT_NO_FATAL_FAILURE(AskWithdrawRefuseAndAccept(alice_here, carol_here, "30_straight_"));
}

}  // namespace
}  // namespace torvex
