/*
 * Shows a ChatRichEdit in a desktop frame and checks it by what appears on the screen and what the
 * control reports: styled RTF, pictures from the emoticon popup, typed text, links, scrolling and
 * the spelling dialog. The fixture builds the control and its frame in SetUp. Input goes in
 * through the driver, and the tests then run events until the effect can be read back. For the
 * modal dialog, which blocks its caller, Later posts a step beforehand, and the dialog's own loop
 * runs it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "im/chat_rich_edit.h"
#include "im/rtf_reader.h"
#include "im/spell_checker.h"
#include "im/ui/picture_button_popup.h"
#include "im/ui/spell_check_dlg.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/headless/recording_opener.h"
#include "platform/loop.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;
using ::testing::ElementsAre;

constexpr uint32_t kLinkBlue = 0x0000FF;

// The desktop's windows with an opener that only records what it is asked to open.
class RecordingDesktopToolkit : public platform::DesktopUiToolkit {
public:
    platform::Opener& GetOpener() override { return opener; }

    platform::RecordingOpener opener;
};

// Halves are cut off: the edges 10, 20, 31 and 40 give the point (20, 30).
platform::ScreenPoint Middle(const platform::Rect& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Counts runs and not characters, so neighbouring emoticons add up to two as long as each has a
// run of its own.
int Pictures(const platform::RichText& text) {
    int count = 0;
    for (const platform::RichRun& run : text.Runs()) {
        count += run.picture ? 1 : 0;
    }
    return count;
}

// Is a MessageTarget itself, so that a posted message can bring a test's step into whichever loop
// is running.
class ChatTextDesktopTest : public ::testing::Test, private platform::MessageTarget {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the chat text needs one (run under xvfb-run)";
        }
        chat.emplace(toolkit, 65535);
        frame = toolkit.CreateFrame();
        frame->SetTitle("Chat text");
        frame->SetContent(chat->Control());
        frame->SetBounds({100, 100, 620, 420});
        frame->Show();
        // A fatal failure in SetUp also keeps the test body from running, so the tests may
        // dereference the control's screen origin.
        ASSERT_TRUE(Expect([&] { return driver::ScreenOrigin(chat->Control()).has_value(); }));
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    // Runs the step once the loop that is running (a dialog's too) gets to it.
    void Later(std::function<void()> step) {
        // There is room for one step: a second call before the first has run would replace it.
        step_ = std::move(step);
        platform::PostMessage(steps_.Handle(), 1, 0, 0);
    }

    platform::DesktopLoop loop;
    RecordingDesktopToolkit toolkit;
    std::optional<ChatRichEdit> chat;
    // Declared after the chat control and so destroyed before it: the frame does not outlive the
    // content it shows.
    std::unique_ptr<platform::Frame> frame;

private:
    void OnMessage(platform::Message& /*message*/) override { step_(); }

    std::function<void()> step_;
    // Being the last member, it is destroyed first, while the step and the loop it works with
    // still exist.
    platform::MessageWindow steps_{loop, *this};
};

TEST_F(ChatTextDesktopTest, StylesALinkAndTwoEmoticonsShowAndStreamOutAsTheyAre) {
    platform::RichEdit& control = chat->Control();
    control.SetAutoLinks(true);
    // The colour table opens with an empty entry, so cf1 is the red and cf2 the green. The fs
    // sizes are half points: fs24 is 12 points and fs32 is 16.
    chat->SetContent(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl ;\\red200\\green0"
        "\\blue0;\\red0\\green140\\blue0;}\\f0\\fs24 Plain, \\b\\cf1 bold red\\b0\\cf0 , "
        "\\i\\f1\\fs32 big italic\\i0\\f0\\fs24 , \\ul underlined\\ulnone , \\strike struck"
        "\\strike0 , \\cf2 green\\cf0 .\\par Our page: {\\field{\\*\\fldinst{HYPERLINK "
        "\"http://example.com/\"}}{\\fldrslt{site}}} and emoticons: }");

    // Two emoticons chosen in the popup, which the input box shows as pictures.
    EmoticonPopup popup;
    // The popup hands over a command number; the callback fetches that button's bitmap for the
    // control's background colour and inserts it in the chat text.
    ASSERT_TRUE(popup.Create(toolkit, &control, [&](uint32_t command) {
        chat->InsertBitmap(*popup.GetButtonBitmap(command, control.Background()));
    }));
    // Puts the caret behind the last character, where the pictures are to go.
    control.SetSelection(control.TextLength(), control.TextLength());
    const platform::Rect placed = driver::Allocation(control);
    const platform::ScreenPoint origin = *driver::ScreenOrigin(control);
    popup.Window()->MoveTo({origin.x, origin.y + placed.Height() + 10});
    popup.Window()->Show(true);
    std::optional<platform::Rect> smile;
    // The assignment inside the condition keeps the button's place for the click further down.
    ASSERT_TRUE(
        Expect([&] { return (smile = driver::FindShownButton("Smiling  :)")).has_value(); }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture({origin.x, origin.y + placed.Height() + 10,
                                           origin.x + 220, origin.y + placed.Height() + 200},
                                          test::ArtifactPath("emoticon_popup.png").string()));
    ASSERT_TRUE(driver::Click(Middle(*smile)));
    ASSERT_TRUE(Expect([&] { return Pictures(control.Content()) == 1; }));
    const auto wink = driver::FindShownButton("Wink  ;)");
    ASSERT_TRUE(wink);
    ASSERT_TRUE(driver::Click(Middle(*wink)));
    ASSERT_TRUE(Expect([&] { return Pictures(control.Content()) == 2; }));
    popup.Window()->Show(false);

    // What is typed takes the format set for it.
    ASSERT_TRUE(driver::Click({origin.x + placed.Width() - 20, origin.y + placed.Height() - 20}));
    ASSERT_TRUE(Expect([&] { return driver::HasKeyboardFocus(control); }));
    // The click that gave the control the focus may have moved the caret. It goes back to the end
    // before the format is set, so that format and typing meet at the same place.
    control.SetSelection(control.TextLength(), control.TextLength());
    chat->SetSelectionColor(0x0000A0);
    chat->SetSelectionFontSize(14);
    ASSERT_TRUE(driver::TypeText(" typed"));
    ASSERT_TRUE(Expect([&] { return control.Content().PlainText().ends_with(" typed"); }));
    const platform::CharFormat typed = control.Content().FormatAt(control.TextLength());
    EXPECT_EQ(typed.color, 0x0000A0u);
    // The size is set in points and read back in twentieths of a point: 14 * 20 = 280.
    EXPECT_EQ(typed.size, 280);

    driver::Settle();
    EXPECT_TRUE(driver::SaveWindowPicture(control, test::ArtifactPath("chat_text.png").string()));

    // The RTF the control streams out is what it shows.
    const platform::RichText shown = control.Content();
    RtfStreamBuffer out;
    chat->StreamOut(out, false);
    EXPECT_TRUE(out.object_seen);
    platform::RichText again;
    // Reading the stream back and comparing the contents covers text, formats, link and pictures
    // in one go.
    ASSERT_TRUE(ReadRtf(out.data, again));
    EXPECT_EQ(again, shown);
    // "Plain, " takes positions 0 to 6, so 7 to 15 is just "bold red" and the answer is 1. The
    // span from 0 to 16 mixes plain and bold, which gives -1.
    control.SetSelection(7, 15);
    EXPECT_EQ(chat->IsSelectionBold(), 1);
    control.SetSelection(0, 16);
    EXPECT_EQ(chat->IsSelectionBold(), -1);
    control.SetSelection(0, 0);
    driver::Settle();

    // A left click on the link opens it.
    const platform::Rect area{origin.x, origin.y, origin.x + placed.Width(),
                              origin.y + placed.Height()};
    // The link is found by its colour, give or take 40, and the search keeps to the control's own
    // area so that nothing else on the screen can match.
    const std::optional<platform::ScreenPoint> link = driver::FindColour(area, kLinkBlue, 40);
    ASSERT_TRUE(link);
    ASSERT_TRUE(driver::Click({link->x + 2, link->y + 2}));
    ASSERT_TRUE(Expect([&] { return !toolkit.opener.opened.empty(); }));
    EXPECT_THAT(toolkit.opener.opened, ElementsAre("http://example.com/"));
}

TEST_F(ChatTextDesktopTest, TheTextScrollsToItsEnd) {
    for (int line = 0; line < 60; ++line) {
        chat->AppendText("line " + std::to_string(line) + "\n");
    }
    chat->AppendText("the last line");
    // Starts from the top, so that the end comes into view through ScrollToEnd; 61 lines are far
    // more than a frame 320 pixels high can show.
    chat->Control().SetSelection(0, 0);
    chat->ScrollToEnd();
    EXPECT_TRUE(Expect([&] { return chat->Control().IsEndVisible(); }));
}

TEST_F(ChatTextDesktopTest, TheSpellingDialogOpensOnAMisspeltWordAndChangeMendsIt) {
    SpellChecker checker;
    ASSERT_TRUE(checker.Open());
    // Asked for ahead of the dialog, since the expected text is built from the first suggestion.
    const std::vector<std::string> suggestions =
        checker.Kit().Suggest(checker.Session(), "wrold", checker.Kit().DefaultDepth());
    ASSERT_FALSE(suggestions.empty());
    chat->SetContent("{\\rtf1 I like teh \\b wrold\\b0  a lot.}");

    bool looked = false;
    // Must be posted before DoModal, which does not return until the dialog is closed; the click
    // inside this step is what closes it.
    Later([&] {
        std::optional<platform::Rect> change;
        looked = Expect([&] { return (change = driver::FindShownButton("Change")).has_value(); });
        if (!looked) {
            return;
        }
        driver::Settle();
        // The topmost window over the button is the dialog's.
        platform::Rect dialog_area;
        // The loop does not stop at a match, so the last window in the list that contains the
        // button is the one kept.
        for (const driver::ShownWindow& window : driver::ShownWindowsOfProcess(getpid())) {
            if (window.area.Contains(change->left, change->top)) {
                dialog_area = window.area;
            }
        }
        EXPECT_TRUE(driver::SaveScreenPicture(
            dialog_area, test::ArtifactPath("spell_check_dialog.png").string()));
        // The misspelt word is selected in the input box while the dialog asks.
        EXPECT_EQ(chat->Control().Selection(), (platform::TextSpan{11, 16}));
        driver::Click(Middle(*change));
    });
    const LifeMark window;
    SpellCheckDlg dialog(toolkit, &chat->Control(), window, *chat, checker);
    EXPECT_EQ(dialog.DoModal(), platform::kDialogOk);
    ASSERT_TRUE(looked);
    std::string text;
    chat->StreamOut(text, false);
    // Change is clicked once, for "wrold", yet "teh" has to come out as "the" too.
    EXPECT_EQ(text, "I like the " + suggestions.front() + " a lot.");
    // Position 12 lies inside the new word, which starts at 11: the replacement keeps the bold of
    // the word it replaced.
    EXPECT_TRUE(chat->Control().Content().FormatAt(12).bold);
    driver::Settle();
    EXPECT_TRUE(driver::SaveWindowPicture(chat->Control(),
                                          test::ArtifactPath("spell_checked_text.png").string()));
    checker.Close();
}

}  // namespace
}  // namespace torvex
