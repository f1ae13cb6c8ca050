// Chats between copies of the real program in their windows: a user opens a chat from the
// contact list, types and presses Enter, and the peer's window opens by itself with the line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ui_driver.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The picture that stands for an emoticon in a transcript's text.
constexpr char kPicture[] = "\xEF\xBF\xBC";

// A chat window of the copy, once it shows, moved to its place on the screen; nullopt when none
// opened within the bound. The chat windows lie below the main windows, side by side.
std::optional<driver::ShownWindow> ChatWindowOf(RunningCopy& copy,
                                                const std::vector<driver::ShownWindow>& before,
                                                int column) {
    const platform::ScreenPoint place{column * 600, 440};
    std::optional<driver::ShownWindow> chat;
    driver::RunUntil(
        [&] {
            const std::optional<driver::ShownWindow> window = copy.NewWindow(before);
            if (!window || !copy.Shows("IMVIEW", "class=\"name\"")) {
                return false;
            }
            if (window->area.left != place.x || window->area.top != place.y) {
                driver::MoveWindow(window->id, place);
                return false;
            }
            chat = window;
            return true;
        },
        60s);
    return chat;
}

// Types the line into the chat window's input box, above its status line, and presses Enter,
// until the copy's own transcript shows it: a click that a busy machine lost, and the keys typed
// after it, are made again, as its user would.
void SendLine(const RunningCopy& copy, const driver::ShownWindow& chat, const std::string& line,
              const std::string& shown) {
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        ASSERT_TRUE(driver::Click({chat.area.left + 80, chat.area.bottom - 72}));
        driver::Settle();
        ASSERT_TRUE(driver::TypeText(line + "\r"));
        sent = driver::RunUntil([&] { return copy.Shows("IMTRANSCRIPT", shown); }, 20s);
    }
    ASSERT_TRUE(sent) << copy.Page("IMTRANSCRIPT");
}

void KeepChatPicture(const driver::ShownWindow& chat, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        chat.area, test::ArtifactPath("e2e_chat_" + step + ".png").string()));
}

TEST(ChatE2eTest, AliceAndBobExchangeLinesInTheirChatWindows) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy alice(service, 11, "alice", 0);
    RunningCopy bob(service, 12, "bob", 1);
    ASSERT_NO_FATAL_FAILURE(StartSignedInPair(alice, bob));

    // A click on bob's name, right of his row's online mark, opens the chat.
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<platform::ScreenPoint> row = OnlineContactRow(alice, "Bob");
    ASSERT_TRUE(row.has_value()) << alice.Page("MAINVIEW");
    ASSERT_TRUE(driver::Click(*row));
    const std::optional<driver::ShownWindow> alice_chat = ChatWindowOf(alice, alice_before, 0);
    ASSERT_TRUE(alice_chat.has_value()) << "alice's chat window did not open";
    EXPECT_TRUE(alice.Shows("IMVIEW", "STATE_ONLINE.BMP"));
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*alice_chat, "01_opened_alice"));

    // Alice's line reaches bob, whose window opens by itself with the emoticon's picture.
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *alice_chat, "hello bob :)", "hello bob"));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return bob.Shows("IMTRANSCRIPT", std::string("hello bob ") + kPicture); }, 60s))
        << alice.Page("IMTRANSCRIPT") << "\n"
        << bob.Page("IMTRANSCRIPT");
    const std::optional<driver::ShownWindow> bob_chat = ChatWindowOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_chat.has_value()) << "bob's chat window did not open";
    EXPECT_TRUE(bob.Shows("IMTRANSCRIPT", "Alice said:")) << bob.Page("IMTRANSCRIPT");
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*bob_chat, "02_received_bob"));

    // Bob answers; both transcripts hold both lines.
    ASSERT_NO_FATAL_FAILURE(SendLine(bob, *bob_chat, "hi alice", "hi alice"));
    const auto both_lines = [](const RunningCopy& copy) {
        const std::string transcript = copy.Page("IMTRANSCRIPT");
        const size_t first = transcript.find("hello bob");
        return first != std::string::npos &&
               transcript.find("hi alice", first) != std::string::npos;
    };
    ASSERT_TRUE(driver::RunUntil([&] { return both_lines(alice) && both_lines(bob); }, 60s))
        << alice.Page("IMTRANSCRIPT") << "\n"
        << bob.Page("IMTRANSCRIPT");
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*alice_chat, "03_answered_alice"));
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*bob_chat, "03_answered_bob"));

    // Markup and RTF control words travel as the text they are.
    const std::string markup = "see <a href=\"CALL\">x</a> {\\b y} \\par z";
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *alice_chat, markup, markup));
    ASSERT_TRUE(driver::RunUntil([&] { return bob.Shows("IMTRANSCRIPT", markup); }, 60s))
        << bob.Page("IMTRANSCRIPT");
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*bob_chat, "04_markup_bob"));
}

}  // namespace
}  // namespace torvex
