/*
 * Drives a BaseView through its display-free HTML control and checks what its screen sees, what
 * its frame does and what reaches the other windows. A test plays the user or the screen, then
 * runs the loop, because most requests are posted and take effect only when their message is
 * handled. Time passes only through Advance. Closing goes through FakeScreenWindows, whose
 * on_close destroys the frame and with it the view and the screen, so references to these end
 * there.
 */
#include "shell/base_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "shell/base_frame.h"
#include "tests/shell/recording_screen.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::RecordingScreen;

// Link addresses reach the program decoded, with "&amp;" as "&" and the cancel button's "&#13;" as
// a carriage return. The form "call" has two fields named "to" and puts "Send" before the cancel
// button; the tests rely on both orders.
constexpr const char* kPage =
    "<a href=\"CHANGEDISPLAY?x=1&amp;y=2\">c</a>"
    "<a href=\"https://example.com/a?b=1\">web</a>"
    "<a href=\"mailto:a@example.com\">mail</a>"
    "<a href=\"file:///etc/passwd\">file</a>"
    "<a href=\"/usr/bin/xterm\">program</a>"
    "<a href=\"MENU1\">menu</a><a href=\"MENU2LEFT\">left menu</a>"
    "<form name=\"call\"><input name=\"num\"><input name=\"to\" value=\"first\">"
    "<input name=\"to\" value=\"second\">"
    "<input type=submit name=Submit value=\"Send\">"
    "<input type=submit name=Submit value=\" cancel&#13;\"></form>"
    "<form name=\"plain\"><input name=\"x\" value=\"1\"></form>";

// A screen in its own frame "CALL", on a display-free toolkit and a loop whose clock the test
// moves. Closing the screen destroys the frame, as the window manager does.
class BaseViewTest : public ::testing::Test {
protected:
    // Captions and the messages given by number come from the string table, which has to be loaded
    // first.
    void SetUp() override { LoadStrings(); }

    // The view takes ownership of the screen. The returned reference is good only until the frame
    // closes or the view lets go of the screen.
    RecordingScreen& Open(std::unique_ptr<RecordingScreen> screen) {
        RecordingScreen& made = *screen;
        OpenFrame();
        frame_->GetActiveView()->SetScreen(std::move(screen));
        // Handles what taking the screen has posted, so that the test starts with the page shown.
        loop_.RunPending();
        return made;
    }
    RecordingScreen& Open(std::vector<std::string> names = {}) {
        return Open(std::make_unique<RecordingScreen>(kPage, std::move(names)));
    }
    void OpenFrame() {
        frame_ = std::make_unique<BaseFrame>(context_);
        frame_->SetName("CALL");
        ASSERT_TRUE(frame_->LoadFrame());
        // The frame is destroyed from within the close call, so code that triggers a close must
        // not touch the frame afterwards.
        windows_.on_close = [this](const std::string&) { frame_.reset(); };
    }

    // View, Html and Window all go through frame_ and must not be called once it is null.
    BaseView& View() { return *frame_->GetActiveView(); }
    platform::HeadlessHtmlView& Html() {
        return static_cast<platform::HeadlessHtmlView&>(View().HtmlControl());
    }
    platform::HeadlessFrame& Window() {
        return static_cast<platform::HeadlessFrame&>(*frame_->Window());
    }
    // Handles what is posted, then moves the clock on.
    void Advance(std::chrono::milliseconds step) {
        // StartTimer only posts a message. Without this first run the timer would begin counting
        // after the clock had moved, and would fire too late.
        loop_.RunPending();
        now_ += step;
        loop_.RunPending();
    }

    // Declared before loop_, whose clock reads it. In the same way context_ follows the three
    // objects it refers to, and frame_ comes last so that it is destroyed first, while all of them
    // still exist.
    std::chrono::steady_clock::time_point now_{};
    platform::HeadlessLoop loop_{[this] { return now_; }};
    platform::HeadlessUiToolkit toolkit_;
    test::FakeScreenWindows windows_;
    ViewContext context_{loop_, toolkit_, windows_};
    std::unique_ptr<BaseFrame> frame_;
};

TEST_F(BaseViewTest, TakingAScreenShowsItsPageInACentredFrameAndRegistersItsNames) {
    auto made = std::make_unique<RecordingScreen>(kPage, std::vector<std::string>{"MAKECALL"});
    // Size, scroll bars and filters are set before the screen is handed over, since the view
    // applies them when it takes the screen.
    made->SetSize(375, 620);
    made->scrollbars = false;
    RecordingScreen& screen = Open(std::move(made));

    EXPECT_EQ(Html().html(), kPage);
    EXPECT_FALSE(Html().scrollbars());
    // The rectangle holds left, top, right and bottom: 453 + 375 = 828 and 202 + 620 = 822. The
    // centre is at 640, 512, and half the odd width is cut to 187, so left is 640 - 187 = 453.
    EXPECT_EQ(Window().Bounds(), (platform::Rect{453, 202, 828, 822}));
    EXPECT_EQ(windows_.sinks.at("MAKECALL"), &View());
    EXPECT_EQ(screen.GetHostWindow(), &View());
    EXPECT_EQ(screen.HtmlControl(), &View().HtmlControl());

    View().OnInitialUpdate();
    // One rendering came from taking the screen, the second from OnInitialUpdate.
    EXPECT_EQ(screen.renders, 2);
}

TEST_F(BaseViewTest, ViewWithoutScreenIgnoresThePageAndCentresItsDefaultSize) {
    OpenFrame();
    View().OnInitialUpdate();
    // The default size is 500 by 250 around the same centre: 640 - 250 = 390 and 512 - 125 = 387.
    EXPECT_EQ(Window().Bounds(), (platform::Rect{390, 387, 890, 637}));
    View().ShowPage(kPage);
    // True only says that the page has such a link. Even a web link is not opened while no screen
    // has been asked about it.
    EXPECT_TRUE(Html().ClickLink("https://example.com/a?b=1"));
    EXPECT_TRUE(Html().PressButton("call", " cancel\r"));
    EXPECT_TRUE(Html().Type("call", "num", "5\r"));
    loop_.RunPending();
    EXPECT_TRUE(toolkit_.opener.opened.empty());
    EXPECT_TRUE(windows_.closed.empty());
    EXPECT_EQ(Html().Value("call", "num"), "5");
}

// The name, the button and the two flags set up a case; closes and reaches_screen are what is
// expected of it.
struct SubmitCase {
    const char* name;
    const char* button;  // empty: the program submits the form "plain", which has no button
    bool close_on_cancel;
    bool can_close;
    bool closes;
    bool reaches_screen;
};

// GoogleTest finds this overload through the argument's namespace and prints the name of a failing
// case instead of its bytes.
void PrintTo(const SubmitCase& c, std::ostream* os) {
    *os << c.name;
}

class BaseViewSubmitTest : public BaseViewTest, public ::testing::WithParamInterface<SubmitCase> {};

TEST_P(BaseViewSubmitTest, CancelClosesTheFrameUnlessTheScreenSaysOtherwise) {
    const SubmitCase& c = GetParam();
    RecordingScreen& screen = Open();
    Window().Show();
    screen.close_on_cancel = c.close_on_cancel;
    screen.can_close = c.can_close;
    // What the screen saw, kept past its end.
    auto seen = std::make_shared<std::vector<FormValues>>();
    // The callback runs while the screen is being destroyed, the last moment its submissions can
    // be read. seen is shared, so it outlives the screen.
    screen.on_destroyed = [seen, &screen] { *seen = screen.submissions; };

    if (*c.button != '\0') {
        ASSERT_TRUE(Html().PressButton("call", c.button));
    } else {
        screen.SubmitForm("plain");
    }
    loop_.RunPending();

    EXPECT_EQ(frame_ == nullptr, c.closes);
    EXPECT_EQ(windows_.closed,
              c.closes ? std::vector<std::string>{"CALL"} : std::vector<std::string>{});
    // After a close, screen is a dangling reference, and only the copy made by on_destroyed may be
    // used.
    if (frame_ != nullptr) {
        *seen = screen.submissions;
        EXPECT_TRUE(Window().IsVisible());
    }
    // A cancel whose close is refused is still used up: the frame stays, but the screen is not
    // told of the submission either.
    ASSERT_EQ(seen->size(), c.reaches_screen ? 1u : 0u);
    // "Submit" is the button's own name. "submit" is no field of the page; it carries the pressed
    // button's value under a fixed key.
    if (c.reaches_screen) {
        // The first of two fields with one name counts.
        EXPECT_EQ(
            (*seen)[0],
            (FormValues{{"num", ""}, {"to", "first"}, {"Submit", c.button}, {"submit", c.button}}));
    }
}

// The rows cover cancel with each flag turned off in turn, a button that is not cancel, and a form
// without a button. The last argument makes the row's name part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Submissions, BaseViewSubmitTest,
    ::testing::Values(SubmitCase{"CancelCloses", " cancel\r", true, true, true, false},
                      SubmitCase{"CancelReachesScreen", " cancel\r", false, true, false, true},
                      SubmitCase{"RefusedCloseStaysOpen", " cancel\r", true, false, false, false},
                      SubmitCase{"OtherButton", "Send", true, true, false, true},
                      SubmitCase{"NoButtonIgnored", "", true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseViewTest, ProgramSubmissionUsesTheFirstButtonAndIsMarked) {
    RecordingScreen& screen = Open();
    screen.SubmitForm("call");
    // The submission is only posted so far, so the screen is not called back from inside its own
    // request.
    EXPECT_TRUE(screen.submissions.empty());
    loop_.RunPending();
    ASSERT_EQ(screen.submissions.size(), 1u);
    // "Send" is the first button on the page, so a submission by the program is not taken for a
    // cancel.
    EXPECT_EQ(screen.submissions[0].at("submit"), "Send");
    EXPECT_TRUE(screen.TakeSubmitRequested());
}

TEST_F(BaseViewTest, ScreenTimerFiresOnceAfterTheLastStart) {
    auto made = std::make_unique<RecordingScreen>(kPage);
    made->SetTimerId(300);
    RecordingScreen& screen = Open(std::move(made));

    screen.StartTimer(1000);
    Advance(500ms);
    // Starting again replaces the running timer: started at 0 and again at 500, it is due at 1500.
    // Nothing has fired at 1499; it fires at 1500 and does not repeat.
    screen.StartTimer(1000);
    Advance(999ms);
    EXPECT_TRUE(screen.timers.empty());
    Advance(1ms);
    EXPECT_EQ(screen.timers, std::vector<uint32_t>{300});
    Advance(5000ms);
    EXPECT_EQ(screen.timers.size(), 1u);

    screen.StartTimer(1000);
    Advance(500ms);
    // Stopped halfway, the second run never fires, so the count stays at one.
    screen.StopTimer();
    Advance(5000ms);
    EXPECT_EQ(screen.timers.size(), 1u);
}

TEST_F(BaseViewTest, KeysReachTheScreenAndFiltersKeepCharactersOut) {
    auto made = std::make_unique<RecordingScreen>(kPage);
    made->AddInputFilter("call", "num", "<>");
    made->AddInputFilter("call", "num", "ab");  // the field keeps the first filter
    // A filter for a field that the page lacks must do no harm to the others.
    made->AddInputFilter("call", "nothing", "x");
    RecordingScreen& screen = Open(std::move(made));

    // "a" is typed and "<" is kept out, so the backspace removes the "a" and leaves "5#*9". The
    // screen hears of dial keys, backspace and Enter, but not of the "a" or the "<".
    ASSERT_TRUE(Html().Type("call", "num", "5#*a<\b9\r"));
    EXPECT_EQ(screen.keys, "5#*<back>9<enter>");
    // Dial keys are typed too; Enter is the screen's alone.
    EXPECT_EQ(Html().Value("call", "num"), "5#*9");

    // Pasted text is filtered character by character, not refused as a whole. "a" and "b" pass
    // because the second filter was ignored.
    ASSERT_TRUE(Html().Paste("call", "num", "a<b>"));
    EXPECT_EQ(Html().Value("call", "num"), "5#*9ab");

    const platform::FieldId field = Html().FindField("call", "num");
    const platform::FieldId unfiltered = Html().FindField("call", "to");
    struct Case {
        platform::FieldId field;
        std::string text;
        bool allowed;
    };
    // Empty text is refused on a filtered field, while a field without a filter takes even "<".
    for (const Case& c : {Case{field, "<", false}, Case{field, ">", false}, Case{field, "a", true},
                          Case{field, "", false}, Case{unfiltered, "<", true}}) {
        EXPECT_EQ(screen.IsCharAllowed(c.field, c.text), c.allowed) << c.field << " " << c.text;
    }
    std::string rejected;
    EXPECT_TRUE(screen.GetRejectedChars(field, rejected));
    EXPECT_EQ(rejected, "<>");
}

TEST_F(BaseViewTest, EnterThatTheScreenLeavesToThePageSendsTheFormOfTheField) {
    RecordingScreen& screen = Open();
    // The screen now declines Enter, so the key is missing from its list and the page sends the
    // form with its first button, "Send".
    screen.leaves_enter = true;
    ASSERT_TRUE(Html().Type("call", "num", "5\r"));
    loop_.RunPending();
    EXPECT_EQ(screen.keys, "5");
    ASSERT_EQ(screen.submissions.size(), 1u);
    EXPECT_EQ(screen.submissions[0],
              (FormValues{{"num", "5"}, {"to", "first"}, {"Submit", "Send"}, {"submit", "Send"}}));
}

// handled is the answer the screen gives to the click; opened is whether the system's opener is
// then expected to get the link.
struct LinkCase {
    std::string href;
    bool handled;
    bool opened;
};

TEST_F(BaseViewTest, LinksGoToTheScreenAndOnlyWebAndMailLinksToTheOpener) {
    RecordingScreen& screen = Open();
    const LinkCase cases[] = {
        {"CHANGEDISPLAY?x=1&y=2", true, false}, {"https://example.com/a?b=1", false, true},
        {"mailto:a@example.com", false, true},  {"file:///etc/passwd", false, false},
        {"/usr/bin/xterm", false, false},
    };
    std::vector<std::string> hrefs;
    std::vector<std::string> opened;
    for (const LinkCase& c : cases) {
        // The screen is asked first about each link. One it does not handle goes to the opener
        // only as a web or mail address, so a page cannot open local files or start programs.
        screen.handles_links = c.handled;
        ASSERT_TRUE(Html().ClickLink(c.href));
        hrefs.push_back(c.href);
        if (c.opened) {
            opened.push_back(c.href);
        }
    }
    EXPECT_EQ(screen.links, hrefs);
    EXPECT_EQ(toolkit_.opener.opened, opened);
}

TEST_F(BaseViewTest, LinkMenusOpenOnRightClicksAndOnLeftClickMenuLinks) {
    RecordingScreen& screen = Open();
    // Right-clicking opens a menu only on a menu link, and a left click only when the address ends
    // in LEFT. A left click on MENU1 is therefore an ordinary link, the only one the screen gets
    // here.
    ASSERT_TRUE(Html().RightClickLink("MENU1", {30, 40}));
    ASSERT_TRUE(Html().RightClickLink("CHANGEDISPLAY?x=1&y=2", {1, 2}));
    ASSERT_TRUE(Html().ClickLink("MENU2LEFT", {50, 60}));
    ASSERT_TRUE(Html().ClickLink("MENU1", {70, 80}));

    ASSERT_EQ(screen.link_menus.size(), 2u);
    EXPECT_EQ(screen.link_menus[0].href, "MENU1");
    EXPECT_EQ(screen.link_menus[0].x, 30);
    EXPECT_EQ(screen.link_menus[0].y, 40);
    EXPECT_EQ(screen.link_menus[0].view, &View());
    EXPECT_EQ(screen.link_menus[1].href, "MENU2LEFT");
    EXPECT_EQ(screen.links, std::vector<std::string>{"MENU1"});
}

TEST_F(BaseViewTest, NotificationsArriveAfterTheCurrentMessageWithWhatTheyCarry) {
    RecordingScreen& screen = Open({"MAKECALL", "LEAVEVM"});
    // Notify returns whether a view is registered under the name, not whether the screen has
    // handled the event.
    EXPECT_TRUE(windows_.Notify("MAKECALL", 1, 2));
    EXPECT_TRUE(windows_.Notify("LEAVEVM", 0, 0,
                                platform::Payload(std::make_unique<std::string>("cid-7"))));
    EXPECT_FALSE(windows_.Notify("OTHER", 0, 0));
    EXPECT_TRUE(screen.events.empty());

    loop_.RunPending();
    ASSERT_EQ(screen.events.size(), 2u);
    EXPECT_EQ(screen.events[0].name, "MAKECALL");
    EXPECT_EQ(screen.events[0].a, 1u);
    EXPECT_EQ(screen.events[0].b, 2u);
    EXPECT_EQ(screen.events[1].text, "cid-7");

    // A notification still queued when the frame goes is dropped with what it carries.
    EXPECT_TRUE(windows_.Notify("MAKECALL", 3, 4));
    frame_.reset();
    EXPECT_TRUE(windows_.sinks.empty());
    // Running the loop once more shows that the queued message does not reach the destroyed view.
    loop_.RunPending();
}

TEST_F(BaseViewTest, RequestsOfTheScreenTakeEffectOnlyWhenTheirMessageComes) {
    RecordingScreen& screen = Open();
    screen.GotoAnchor("far");
    // With 1 the page and its scroll bars stay; with 0, further down, the page becomes blank and
    // loses them.
    screen.ClearPage(1);
    EXPECT_EQ(Html().anchor(), "");
    loop_.RunPending();
    EXPECT_EQ(Html().anchor(), "far");
    EXPECT_EQ(Html().html(), kPage);
    EXPECT_TRUE(Html().scrollbars());

    screen.ClearPage(0);
    loop_.RunPending();
    EXPECT_EQ(Html().html(), platform::kBlankPage);
    EXPECT_FALSE(Html().scrollbars());

    // Clearing affects only what is shown. The screen keeps its page and can render it again.
    screen.Redraw();
    loop_.RunPending();
    EXPECT_EQ(Html().html(), kPage);

    screen.CloseFrame();
    loop_.RunPending();
    EXPECT_EQ(frame_, nullptr);
}

TEST_F(BaseViewTest, ProcessingDialogRunsModallyUntilTheScreenHidesIt) {
    RecordingScreen& screen = Open({"DONE"});
    // DONE is queued behind the request for the dialog, so it is handled by the dialog's own loop,
    // inside RunPending. Hiding the dialog there is what lets RunPending return.
    screen.on_event = [&] { screen.HideProcessing(); };
    screen.ShowProcessing();
    windows_.Notify("DONE", 0, 0);
    loop_.RunPending();
    EXPECT_EQ(screen.events.size(), 1u);

    // A view destroyed while its dialog runs ends the dialog.
    screen.on_event = [this] { frame_.reset(); };
    screen.ShowProcessing();
    windows_.Notify("DONE", 0, 0);
    loop_.RunPending();
    EXPECT_EQ(frame_, nullptr);
}

TEST_F(BaseViewTest, MessageBoxesBelongToTheViewAndCarryTheProgramsName) {
    RecordingScreen& screen = Open();
    // The answers are used up in order, one for each question: the first gets yes, the second no.
    toolkit_.message_box.answers = {platform::kAnswerYes, platform::kAnswerNo};
    EXPECT_EQ(screen.AskYesNo("Remove the contact?"), platform::kAnswerYes);
    EXPECT_EQ(screen.AskYesNo(10030), platform::kAnswerNo);
    screen.ShowError("Failed");
    screen.ShowWarning(10034);
    screen.ShowInfo(10035);

    using platform::MessageButtons;
    using platform::MessageIcon;
    const auto& shown = toolkit_.message_box.shown;
    ASSERT_EQ(shown.size(), 5u);
    // Listed in the order of the calls above: two questions, then error, warning and information.
    const std::pair<MessageIcon, MessageButtons> kinds[] = {
        {MessageIcon::kQuestion, MessageButtons::kYesNo},
        {MessageIcon::kQuestion, MessageButtons::kYesNo},
        {MessageIcon::kError, MessageButtons::kOk},
        {MessageIcon::kWarning, MessageButtons::kOk},
        {MessageIcon::kInformation, MessageButtons::kOk}};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].owner, &View());
        EXPECT_EQ(shown[i].caption, "torvex");
        EXPECT_EQ(shown[i].icon, kinds[i].first) << i;
        EXPECT_EQ(shown[i].buttons, kinds[i].second) << i;
    }
    EXPECT_EQ(shown[0].text, "Remove the contact?");
    EXPECT_EQ(shown[1].text, "torvex");
    EXPECT_EQ(shown[3].text, "Video");
}

TEST_F(BaseViewTest, UnattachedScreenPostsNothingAndShowsNoBox) {
    OpenFrame();
    // This screen is never handed to the view, so it has no host to post to or to own a box.
    RecordingScreen screen(kPage);
    screen.Redraw();
    screen.StartTimer(10);
    screen.ShowProcessing();
    screen.SubmitForm("call");
    screen.GotoAnchor("far");
    screen.ClearPage(0);
    screen.CloseFrame();
    screen.ShowError("Failed");
    toolkit_.message_box.answers = {platform::kAnswerYes};
    // An answer is waiting, yet the result is -1: without a host no question is asked, and -1 is
    // neither yes nor no.
    EXPECT_EQ(screen.AskYesNo("Sure?"), -1);
    EXPECT_EQ(screen.GetHostWindow(), nullptr);

    // Well past the 10 ms asked for, so a timer that had been started would show.
    Advance(1000ms);
    EXPECT_EQ(Html().html(), platform::kBlankPage);
    EXPECT_TRUE(screen.timers.empty());
    EXPECT_TRUE(screen.submissions.empty());
    EXPECT_NE(frame_, nullptr);
    EXPECT_TRUE(toolkit_.message_box.shown.empty());
}

TEST_F(BaseViewTest, TabsKeepOneScreenEachAndResetKeepsTheFirst) {
    int destroyed = 0;
    // Each screen registers under its own name and counts its end, so the tests can see which one
    // is listening and how many are gone.
    auto screen_for = [&](const std::string& name) {
        auto made = std::make_unique<RecordingScreen>("<p>" + name + "</p>",
                                                      std::vector<std::string>{name});
        made->on_destroyed = [&destroyed] { ++destroyed; };
        return made;
    };
    OpenFrame();
    View().SetCentring(false);
    View().SetScreen(screen_for("MAINVIEW"));
    // This pointer stays valid across the switches because the view keeps the screens of hidden
    // tabs.
    Screen* first = View().GetScreen();

    View().SwitchScreen(0, 2, screen_for("IMDISPLAY2"));
    loop_.RunPending();
    EXPECT_EQ(Html().html(), "<p>IMDISPLAY2</p>");
    // Only the shown screen's names stay registered, so a hidden tab gets no notifications.
    EXPECT_FALSE(windows_.sinks.contains("MAINVIEW"));
    EXPECT_TRUE(windows_.sinks.contains("IMDISPLAY2"));

    // Back to tab 0: its screen comes back and the one made for the switch goes.
    View().SwitchScreen(2, 0, screen_for("MAINVIEW-AGAIN"));
    loop_.RunPending();
    EXPECT_EQ(View().GetScreen(), first);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Html().html(), "<p>MAINVIEW</p>");

    View().SwitchScreen(0, 3, screen_for("IMDISPLAY3"));
    View().ResetToFirstScreen();
    EXPECT_EQ(View().GetScreen(), first);
    // The unused screen from the switch back made 1; the reset destroys those of tabs 2 and 3 as
    // well.
    EXPECT_EQ(destroyed, 3);
    EXPECT_TRUE(windows_.sinks.contains("MAINVIEW"));
    EXPECT_EQ(windows_.sinks.size(), 1u);

    frame_.reset();
    EXPECT_EQ(destroyed, 4);
    EXPECT_TRUE(windows_.sinks.empty());
}

TEST_F(BaseViewTest, FrameFlagsMenuAndClosing) {
    frame_ = std::make_unique<BaseFrame>(context_);
    // Both flags are read when the frame is loaded, so they have to be set before LoadFrame.
    frame_->SetMenuFlag(false);
    frame_->SetResizableFlag(false);
    ASSERT_TRUE(frame_->LoadFrame());
    EXPECT_FALSE(frame_->LoadFrame());
    EXPECT_TRUE(Window().menus().empty());
    EXPECT_FALSE(Window().resizable());

    // This replaces the frame above with one whose flags have their defaults, menu and resizing
    // on.
    RecordingScreen& screen = Open();
    EXPECT_EQ(Window().menus(), FrameMenu());
    EXPECT_TRUE(Window().resizable());
    EXPECT_EQ(Window().content(), &View());
    Window().Show();

    Window().ChooseMenuCommand(kFrameAboutCommand);
    Window().ChooseMenuCommand(kFrameHelpCommand);
    EXPECT_EQ(windows_.shown, (std::vector<std::pair<std::string, bool>>{{"ABOUT", true}}));
    ASSERT_EQ(toolkit_.opener.opened.size(), 1u);
    EXPECT_TRUE(toolkit_.opener.opened[0].starts_with("https://"));

    screen.can_close = false;
    // The window's close button asks the screen too, and a refusal leaves the frame open.
    Window().RequestClose();
    loop_.RunPending();
    EXPECT_TRUE(Window().IsVisible());
    EXPECT_TRUE(windows_.closed.empty());

    screen.can_close = true;
    Window().ChooseMenuCommand(kFrameCloseCommand);
    // The command only posts the close, so the frame is not destroyed in the middle of handling
    // its own menu.
    EXPECT_NE(frame_, nullptr);
    loop_.RunPending();
    EXPECT_EQ(windows_.closed, std::vector<std::string>{"CALL"});
    EXPECT_EQ(frame_, nullptr);
}

}  // namespace
}  // namespace torvex
