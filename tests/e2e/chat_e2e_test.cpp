// Chats between copies of the real program in their windows: a user opens a chat from the
// contact list, types and presses Enter, and the peer's window opens by itself with the line.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ui_driver.h"
#include "tests/e2e/chat_steps.h"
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

// Whether the text stands in bold in the RTF: the last bold control before it turns bold on.
bool ShowsBold(const std::string& rtf, const std::string& text) {
    const size_t at = rtf.find(text);
    if (at == std::string::npos) {
        return false;
    }
    for (size_t bold = rtf.rfind("\\b", at); bold != std::string::npos;
         bold = bold == 0 ? std::string::npos : rtf.rfind("\\b", bold - 1)) {
        const char next = bold + 2 < rtf.size() ? rtf[bold + 2] : ' ';
        if (!std::isalpha(static_cast<unsigned char>(next))) {
            return next != '0';
        }
    }
    return false;
}

TEST(ChatE2eTest, AliceAndBobExchangeLinesInTheirChatWindows) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy alice(service, 11, "alice", 0);
    RunningCopy bob(service, 12, "bob", 1);
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    // A click on bob's name, right of his row's online mark, opens the chat.
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<driver::ShownWindow> alice_chat = OpenChatWith(alice, "Bob", 0);
    ASSERT_TRUE(alice_chat.has_value())
        << "alice's chat window did not open: " << alice.Page("MAINVIEW");
    EXPECT_TRUE(alice.Shows("IMVIEW", "STATE_ONLINE.BMP"));
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*alice_chat, "01_opened_alice"));

    // Alice chooses a bold face in the font dialog of her Font button, the first of the tool
    // buttons above the input box.
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    ASSERT_TRUE(driver::Click({alice_chat->area.left + 50, alice_chat->area.bottom - 126}));
    const std::optional<driver::ShownWindow> font_dialog =
        alice.NewWindowAt(alice_before, {100, 100}, [] { return true; });
    ASSERT_TRUE(font_dialog.has_value()) << "the font dialog did not open";
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        font_dialog->area, test::ArtifactPath("e2e_chat_01_font_dialog_alice.png").string()));
    ASSERT_TRUE(driver::ChooseInFontDialog(font_dialog->area, "DejaVu Sans Bold"));
    ASSERT_TRUE(driver::RunUntil([&] { return !alice.NewWindow(alice_before).has_value(); }, 20s))
        << "the font dialog stayed";

    // Alice's line reaches bob, bold, and his window opens by itself with the emoticon's
    // picture.
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *alice_chat, "hello bob :)", "hello bob"));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return bob.Shows("IMTRANSCRIPT", std::string("hello bob ") + kPicture); }, 60s))
        << alice.Page("IMTRANSCRIPT") << "\n"
        << bob.Page("IMTRANSCRIPT");
    const std::optional<driver::ShownWindow> bob_chat = ChatWindowOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_chat.has_value()) << "bob's chat window did not open";
    EXPECT_TRUE(bob.Shows("IMTRANSCRIPT", "Alice said:")) << bob.Page("IMTRANSCRIPT");
    EXPECT_TRUE(ShowsBold(bob.Page("IMTRANSCRIPTRTF"), "hello bob")) << bob.Page("IMTRANSCRIPTRTF");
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
