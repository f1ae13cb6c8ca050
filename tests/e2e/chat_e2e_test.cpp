// Chats between copies of the real program in their windows: a user opens a chat from the
// contact list, types and presses Enter, and the peer's window opens by itself with the line.
// From the chat's header the user mails the transcript, and starts a video session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "tests/e2e/chat_steps.h"
#include "tests/e2e/form_steps.h"
#include "tests/e2e/picker_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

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

// Alice and bob signed in, online in each other's lists, each main window in its column. No
// camera is used even where the machine has one: a video session sends the test picture.
class ChatE2eTest : public ScenarioTest {
protected:
    ChatE2eTest() {
        alice.SetEnvironment("TORVEX_VIDEO_TEST_PICTURE=1");
        bob.SetEnvironment("TORVEX_VIDEO_TEST_PICTURE=1");
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScenarioTest::SetUp());
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    }
};

TEST_F(ChatE2eTest, AliceAndBobExchangeLinesInTheirChatWindows) {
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
    ASSERT_TRUE(alice.ClickWidget(
        "button[label=Font]", [&] { return alice.NewWindow(alice_before).has_value(); },
        alice_chat->id))
        << "alice's chat window shows no Font button, or it opened nothing";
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

// The lines of a text that are not empty, each without its line ends.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    SplitString(lines, text.c_str(), '\n');
    for (std::string& line : lines) {
        Trim(line, "\r");
    }
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

// The window is no longer shown within the bound.
bool WindowGoes(const RunningCopy& copy, const driver::ShownWindow& window) {
    return driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = copy.Windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](const auto& other) { return other.id == window.id; });
        },
        30s);
}

// The message box the copy shows, with its OK, kept as e2e_chat_<step>.png and closed with its
// OK.
void KeepAndConfirmBox(RunningCopy& copy, const std::string& step) {
    const std::optional<driver::ShownWindow> box = copy.WindowWithButton("OK");
    ASSERT_TRUE(box.has_value()) << "no box showed";
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        box->area, test::ArtifactPath("e2e_chat_" + step + ".png").string()));
    ASSERT_TRUE(copy.AnswerBox("OK")) << "the box stayed";
}

// Alice mails her chat with bob from its E-mail link: the e-mail window opens with the
// transcript, she sends it to bob; the service first refuses, and the window says so and keeps
// the mail; sent again it goes, and the body at the service carries the transcript's lines.
TEST_F(ChatE2eTest, AliceMailsHerChatWithBobAndARefusedMailStaysAsItWas) {
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<driver::ShownWindow> alice_chat = OpenChatWith(alice, "Bob", 0);
    ASSERT_TRUE(alice_chat.has_value())
        << "alice's chat window did not open: " << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *alice_chat, "hello bob", "hello bob"));
    ASSERT_TRUE(driver::RunUntil([&] { return bob.Shows("IMTRANSCRIPT", "hello bob"); }, 60s))
        << bob.Page("IMTRANSCRIPT");
    const std::optional<driver::ShownWindow> bob_chat = ChatWindowOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_chat.has_value()) << "bob's chat window did not open";
    ASSERT_NO_FATAL_FAILURE(SendLine(bob, *bob_chat, "hi alice & all", "hi alice & all"));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("IMTRANSCRIPT", "hi alice & all"); }, 60s))
        << alice.Page("IMTRANSCRIPT");
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*alice_chat, "05_before_mail_alice"));
    const std::vector<std::string> transcript = {"Alice said:", "hello bob",
                                                 "Bob said:", "hi alice & all"};
    EXPECT_EQ(LinesOf(alice.Page("IMTRANSCRIPT")), transcript);

    // E-mail, a link of the chat's header: the e-mail window opens with the
    // transcript, line by line, as its message.
    const std::vector<driver::ShownWindow> before_mail = alice.Windows();
    ASSERT_TRUE(ClickHeaderLinkUntil(
        alice, "EMAIL", [&] { return alice.Shows("EMAIL", "hi alice &amp; all</textarea>"); }))
        << "the e-mail window did not open with the transcript: " << alice.Page("EMAIL");
    const std::optional<driver::ShownWindow> mail = alice.NewWindowAt(
        before_mail, {640, 0}, [&] { return alice.Shows("EMAIL", "name=\"email\""); });
    ASSERT_TRUE(mail.has_value()) << "the e-mail window did not show";
    const auto keep_mail = [&](const std::string& step) {
        driver::MovePointer({mail->area.right - 4, mail->area.bottom - 4});
        EXPECT_TRUE(driver::RunUntil(
            [&] { return driver::FindColour(mail->area, kHeaderBlue).has_value(); }, 30s));
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            mail->area, test::ArtifactPath("e2e_chat_" + step + ".png").string()));
    };
    ASSERT_NO_FATAL_FAILURE(keep_mail("06_mail_opened_alice"));

    // Bob as the recipient, from the picker of the To row's Choose link; a subject typed.
    const std::vector<driver::ShownWindow> before_picker = alice.Windows();
    std::optional<driver::ShownWindow> picker;
    ASSERT_TRUE(alice.ClickElement("EMAIL", "a[href=TO]", [&] {
        return (picker = alice.NewWindow(before_picker)).has_value();
    }));
    ASSERT_NO_FATAL_FAILURE(PickEveryOnlineContact(alice, *picker, "chat_07_mail"));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("EMAIL", "value=\"Bob Baker(bob),\""); }, 30s))
        << alice.Page("EMAIL");
    // The keyboard goes to the window clicked, as a window manager would have it (the chat
    // window, shown by itself, may hold it).
    ASSERT_TRUE(driver::FocusWindow(mail->id));
    ASSERT_NO_FATAL_FAILURE(alice.FocusField("EMAIL", "email", "sub"));
    ASSERT_TRUE(driver::TypeText("Our chat"));

    // The service refuses it: the box says so, and the window keeps the mail as it was.
    ASSERT_EQ(service.Control("queue", "operation=send_email&answer=err"), "ok\n");
    ASSERT_TRUE(driver::TypeText("\t\t "));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Page("EMAIL.box") == "Unable to Send Email"; }, 60s))
        << "no box said that the mail was refused: " << alice.Page("EMAIL.box");
    ASSERT_NO_FATAL_FAILURE(KeepAndConfirmBox(alice, "08_mail_refused_alice"));
    // The page is shown anew once the box is gone.
    EXPECT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("EMAIL", "value=\"Our chat\"") &&
                   alice.Shows("EMAIL", "value=\"Bob Baker(bob),\"") &&
                   alice.Shows("EMAIL", "hi alice &amp; all</textarea>");
        },
        30s))
        << alice.Page("EMAIL");
    ASSERT_NO_FATAL_FAILURE(keep_mail("09_mail_kept_alice"));

    // Sent again with the Send button, it goes: a box says so, and the window closes after its
    // Ok.
    ASSERT_TRUE(
        alice.ClickElement("EMAIL", "input[value=Send]",
                           [&] { return alice.Page("EMAIL.box") == "Your Email has been Sent"; }))
        << "no box said that the mail went: " << alice.Page("EMAIL.box");
    ASSERT_NO_FATAL_FAILURE(KeepAndConfirmBox(alice, "10_mail_sent_box_alice"));
    ASSERT_TRUE(WindowGoes(alice, *mail)) << "the mail's window stayed open";
    const std::vector<std::string> bodies = BodiesOf(service, "send_email");
    ASSERT_EQ(bodies.size(), 2u);
    const std::string bob_aid = service.ControlGet("aid?login=bob");
    for (const std::string& body : bodies) {
        EXPECT_EQ(ValueOf(body, "ToAddress"), bob_aid + ",");
        EXPECT_EQ(ValueOf(body, "Subject"), "Our chat");
        EXPECT_EQ(LinesOf(ValueOf(body, "EmailMessage")), transcript) << body;
    }
    EXPECT_EQ(ValueOf(bodies[0], "EmailMessage"), ValueOf(bodies[1], "EmailMessage"));
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("chat_10_mail_sent"));
}

// Video, the second link of the chat's header, starts a video session with the contact: alice's
// video window opens as the side that asks, and bob's with her request.
TEST_F(ChatE2eTest, VideoInTheChatOpensTheVideoWindowAsTheSideThatAsks) {
    const std::optional<driver::ShownWindow> alice_chat = OpenChatWith(alice, "Bob", 0);
    ASSERT_TRUE(alice_chat.has_value())
        << "alice's chat window did not open: " << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(KeepChatPicture(*alice_chat, "11_video_link_alice"));

    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    ASSERT_TRUE(ClickHeaderLinkUntil(
        alice, "VIDEO", [&] { return alice.Shows("VIDEO", "Establishing Video Session..."); }))
        << "alice's video window did not open: " << alice.Page("VIDEO") << alice.Page("IMVIEW.box");
    const std::optional<driver::ShownWindow> alice_video =
        alice.NewWindowAt(alice_before, {0, 0},
                          [&] { return alice.Shows("VIDEO", "Establishing Video Session..."); });
    ASSERT_TRUE(alice_video.has_value()) << alice.Page("VIDEO");
    const std::optional<driver::ShownWindow> bob_video = bob.NewWindowAt(
        bob_before, {555, 464}, [&] { return bob.Shows("VIDEO", "Incoming Video Session..."); });
    ASSERT_TRUE(bob_video.has_value()) << "bob's video window did not open: " << bob.Page("VIDEO");
    EXPECT_TRUE(alice.Shows("VIDEO", "Bob Baker")) << alice.Page("VIDEO");
    EXPECT_TRUE(bob.Shows("VIDEO", "Alice Able")) << bob.Page("VIDEO");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        alice_video->area, test::ArtifactPath("e2e_chat_12_video_asking_alice.png").string()));
    EXPECT_TRUE(driver::SaveScreenPicture(
        bob_video->area, test::ArtifactPath("e2e_chat_13_video_asked_bob.png").string()));

    // Bob rejects it with the button right of Accept: both windows close.
    ASSERT_TRUE(bob.ClickElement("VIDEO", "a[href=REJECT]", [&] {
        return WindowGoes(bob, *bob_video);
    })) << "bob's video window stayed";
    EXPECT_TRUE(WindowGoes(alice, *alice_video)) << "alice's video window stayed";
}

}  // namespace
}  // namespace torvex
