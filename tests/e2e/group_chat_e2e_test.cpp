// A group conversation between three copies of the real program in their windows: alice starts
// it with bob and carol from her Activity menu, both accept in the windows that open by
// themselves, every line reaches the two others (a member's through alice, who hosts it), and
// alice going Hidden ends it for all three.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/chat_steps.h"
#include "tests/e2e/picker_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The chat windows of the three: alice's below her main window, which stays in sight for her
// presence menu; bob's and carol's one above the other at the right, over their main windows.
const platform::ScreenPoint kChatPlaces[] = {{0, 440}, {660, 0}, {660, 510}};

// Start Group Conversation: the Activity menu's third entry, Instant Messaging, and that one's
// second entry; the picker it opens.
std::optional<driver::ShownWindow> OpenGroupPicker(RunningCopy& alice) {
    return OpenActivityPicker(alice, 2, 1, "group_00_activity_menu");
}

// Clicks the Accept link of the guest's header, the first link of the line with the host's name
// (Reject follows it on that line), until the header shows it no more.
void Accept(RunningCopy& guest) {
    ASSERT_TRUE(guest.ClickElement("IMVIEW", "a[href=ACCEPT]", [&] {
        return !guest.Shows("IMVIEW", "ACCEPT");
    })) << guest.Page("IMVIEW");
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Bob and carol each in alice's list, and not in each other's.
class GroupChatE2eTest : public ScenarioTest {
protected:
    GroupChatE2eTest() : ScenarioTest({.carol = Cast::Carol::kAlicesContact}) {}
};

TEST_F(GroupChatE2eTest, ThreeUsersSeeEachOthersLinesUntilTheHostGoesHidden) {
    ASSERT_NO_FATAL_FAILURE(StartOnlineTrio(alice, bob, carol));

    // Alice picks both and her group window opens; bob's and carol's open by themselves.
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::vector<driver::ShownWindow> carol_before = carol.Windows();
    const std::optional<driver::ShownWindow> picker = OpenGroupPicker(alice);
    ASSERT_TRUE(picker.has_value()) << "alice's contact picker did not open";
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    ASSERT_NO_FATAL_FAILURE(PickEveryOnlineContact(alice, *picker, "group_01"));
    const std::optional<driver::ShownWindow> alice_chat =
        ChatWindowAt(alice, alice_before, kChatPlaces[0], "Hosted by");
    ASSERT_TRUE(alice_chat.has_value()) << "alice's group window did not open";
    const std::optional<driver::ShownWindow> bob_chat =
        ChatWindowAt(bob, bob_before, kChatPlaces[1], "href=\"ACCEPT\"");
    ASSERT_TRUE(bob_chat.has_value()) << "bob was not invited";

    const std::optional<driver::ShownWindow> carol_chat =
        ChatWindowAt(carol, carol_before, kChatPlaces[2], "href=\"ACCEPT\"");
    ASSERT_TRUE(carol_chat.has_value()) << "carol was not invited";
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*bob_chat, "group_03_invited_bob"));

    // Both accept; alice's participants show them joined. The rows are counted by their class:
    // the page's style sheet names the class too.
    ASSERT_NO_FATAL_FAILURE(Accept(bob));
    ASSERT_NO_FATAL_FAILURE(Accept(carol));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return Count(alice.Page("IMPARTICIPANTS"), "class=\"mim_ok\"") == 2; }, 30s))
        << alice.Page("IMPARTICIPANTS");

    // Each one's line reaches the two others.
    const struct {
        RunningCopy& writer;
        const driver::ShownWindow& chat;
        const char* line;
    } lines[] = {{alice, *alice_chat, "hello group"},
                 {bob, *bob_chat, "bob says hi"},
                 {carol, *carol_chat, "carol says hi"}};
    for (const auto& entry : lines) {
        ASSERT_NO_FATAL_FAILURE(SendLine(entry.writer, entry.chat, entry.line, entry.line));
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return alice.Shows("IMTRANSCRIPT", entry.line) &&
                       bob.Shows("IMTRANSCRIPT", entry.line) &&
                       carol.Shows("IMTRANSCRIPT", entry.line);
            },
            30s))
            << entry.line << "\n"
            << alice.Page("IMTRANSCRIPT") << "\n"
            << bob.Page("IMTRANSCRIPT") << "\n"
            << carol.Page("IMTRANSCRIPT");
    }
    EXPECT_TRUE(carol.Shows("IMTRANSCRIPT", "Bob Baker said:")) << carol.Page("IMTRANSCRIPT");
    EXPECT_TRUE(bob.Shows("IMTRANSCRIPT", "Carol Cole said:")) << bob.Page("IMTRANSCRIPT");
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*alice_chat, "group_04_lines_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*bob_chat, "group_04_lines_bob"));
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*carol_chat, "group_04_lines_carol"));

    // Alice goes Hidden, the fourth of four rows of her presence menu: it ends for all three.
    const std::optional<driver::ShownWindow> presence = alice.OpenPresenceMenu();
    ASSERT_TRUE(presence.has_value()) << "alice's presence menu did not open";
    ASSERT_TRUE(driver::Click({(presence->area.left + presence->area.right) / 2,
                               presence->area.top + presence->area.Height() * 7 / 8}));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("MAINTOP", "<b>Hidden</b>"); }, 30s))
        << alice.Page("MAINTOP");
    const std::string ended = "Conference has been terminated";
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("IMTRANSCRIPT", ended) && bob.Shows("IMTRANSCRIPT", ended) &&
                   carol.Shows("IMTRANSCRIPT", ended);
        },
        30s))
        << alice.Page("IMTRANSCRIPT") << "\n"
        << bob.Page("IMTRANSCRIPT") << "\n"
        << carol.Page("IMTRANSCRIPT");
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*alice_chat, "group_05_ended_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*bob_chat, "group_05_ended_bob"));
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*carol_chat, "group_05_ended_carol"));
}

}  // namespace
}  // namespace torvex
