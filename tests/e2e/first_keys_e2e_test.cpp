// What a user types first in a window or a small form that has just opened reaches its text field,
// in each copy of the real program: the keys come at once, with no click into the field before
// them. The second copy's chat window opens beside the first copy's, not on the same spot.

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

// Above a menu's bottom edge, within its last entry.
constexpr int kBottomEntryMiddle = 10;

bool WindowsOverlap(const platform::Rect& a, const platform::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Alice and bob signed in, online in each other's lists; carol has an account in no one's list.
class FirstKeysE2eTest : public ScenarioTest {
protected:
    FirstKeysE2eTest() : ScenarioTest({.carol = Cast::Carol::kStranger}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScenarioTest::SetUp());
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    }

    // The chat window that a click on the contact's name in the copy's list opens, where the copy
    // put it, once its header shows the contact; a click that a busy machine lost is made again.
    static std::optional<driver::ShownWindow> OpenChat(RunningCopy& copy, const std::string& name) {
        const std::vector<driver::ShownWindow> before = copy.Windows();
        std::optional<driver::ShownWindow> chat;
        for (int attempt = 0; attempt < 3 && !chat; ++attempt) {
            const std::optional<platform::ScreenPoint> row = OnlineRow(copy, name);
            if (!row || !driver::Click(*row)) {
                return std::nullopt;
            }
            driver::RunUntil(
                [&] {
                    chat = copy.NewWindow(before, 200);
                    return chat && copy.Shows("IMVIEW", "class=\"name\"");
                },
                20s);
        }
        return chat;
    }

    // Types the line at once into the chat window that has just opened, as a window manager
    // gives a new window the keyboard, and ends it with Enter: both transcripts show it.
    static void TypeFirstLine(RunningCopy& copy, RunningCopy& peer, const driver::ShownWindow& chat,
                              const std::string& line) {
        ASSERT_TRUE(driver::FocusWindow(chat.id));
        ASSERT_TRUE(driver::TypeText(line + "\r"));
        EXPECT_TRUE(driver::RunUntil([&] { return copy.Shows("IMTRANSCRIPT", line); }, 20s))
            << copy.Name() << "'s first words went nowhere: " << copy.Page("IMTRANSCRIPT");
        EXPECT_TRUE(driver::RunUntil([&] { return peer.Shows("IMTRANSCRIPT", line); }, 30s))
            << peer.Page("IMTRANSCRIPT");
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            chat.area, test::ArtifactPath("e2e_first_keys_chat_" + copy.Name() + ".png").string()));
    }

    // Opens the small form of the Activity menu's entry with that mnemonic below the copy's list:
    // the pointer rests on the menu's last entry, which opens no submenu, so that the menu takes
    // the key (the key is typed again while the menu that has just opened does not take it yet).
    // Then waits until the page says that the form's field has the keyboard, as it shows, and
    // types the text there at once, then Tab past Cancel to the form's button, and Space.
    static void FillSmallForm(RunningCopy& copy, char mnemonic, const std::string& form,
                              const std::string& field, const std::string& text) {
        const std::optional<driver::ShownWindow> main = copy.MainWindow();
        ASSERT_TRUE(main.has_value());
        // Brought over the chat window and given the keyboard, as a click on it would.
        ASSERT_TRUE(driver::RaiseWindow(main->id));
        ASSERT_TRUE(driver::FocusWindow(main->id));
        const std::optional<driver::ShownWindow> menu =
            copy.OpenMainMenu("Activity", "first_keys_menu");
        ASSERT_TRUE(menu.has_value()) << copy.Name() << "'s Activity menu did not open";
        ASSERT_TRUE(driver::MovePointer(
            {(menu->area.left + menu->area.right) / 2, menu->area.bottom - kBottomEntryMiddle}));
        const auto shown = [&] { return copy.Shows("MAINVIEW", "name=\"" + form + "\""); };
        for (int attempt = 0; attempt < 3 && !shown(); ++attempt) {
            ASSERT_TRUE(driver::TypeText(std::string(1, mnemonic)));
            driver::RunUntil(shown, 5s);
        }
        ASSERT_TRUE(
            driver::RunUntil([&] { return copy.FieldFocused("MAINVIEW", form, field); }, 30s))
            << copy.Name() << "'s " << form << " form shows no field with the keyboard:\n"
            << copy.Page("MAINVIEW");
        ASSERT_TRUE(driver::TypeText(text + "\t\t "));
    }
};

TEST_F(FirstKeysE2eTest, TheFirstKeysReachTheNewChatWindowAndTheSmallForms) {
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<driver::ShownWindow> alice_chat = OpenChat(alice, "Bob");
    ASSERT_TRUE(alice_chat.has_value()) << "alice's chat did not open: " << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(TypeFirstLine(alice, bob, *alice_chat, "first words from alice"));

    // Her line opened bob's chat window, beside hers, and it takes his keys at once too.
    std::optional<driver::ShownWindow> bob_chat;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (bob_chat = bob.NewWindow(bob_before, 200)).has_value(); }, 20s))
        << "bob's chat did not open";
    EXPECT_FALSE(WindowsOverlap(alice_chat->area, bob_chat->area))
        << "bob's chat window opened over alice's";
    ASSERT_NO_FATAL_FAILURE(TypeFirstLine(bob, alice, *bob_chat, "first words from bob"));

    // Add Con&tact: the request to carol goes out with the login typed.
    ASSERT_NO_FATAL_FAILURE(FillSmallForm(alice, 't', "addcontact", "did", "carol"));
    EXPECT_TRUE(driver::RunUntil([&] { return alice.Shows("MAINVIEW", "carol"); }, 30s))
        << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("first_keys_contact_asked"));

    // Add &Group: bob's new group is listed by the name typed.
    ASSERT_NO_FATAL_FAILURE(FillSmallForm(bob, 'g', "addgroup", "group", "Chess"));
    EXPECT_TRUE(driver::RunUntil([&] { return bob.Shows("MAINVIEW", ">Chess<"); }, 30s))
        << bob.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("first_keys_group_added"));
}

}  // namespace
}  // namespace torvex
