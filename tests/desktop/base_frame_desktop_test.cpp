/*
 * Puts a BaseFrame with a RecordingScreen on a real display, works it with pointer and keys, and
 * checks what the screen and the window list are told. The fixture owns the loop, the toolkit and
 * the window list from which the ViewContext is built. The one test is a single walk through the
 * page, and its order matters: the submission carries the text typed and pasted before it, and the
 * last click ends the frame. Input takes effect while events run, so each click or key is followed
 * by a wait for its result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "shell/base_frame.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// Everything sits at fixed places, so the test knows where to click.
constexpr const char* kPage = R"(<html><head><style>
body { margin: 0; font: 14px sans-serif; background: linear-gradient(#c7d3f7, #fff); }
.at { position: absolute; display: block; box-sizing: border-box; }
</style></head><body>
<a class="at" href="CHANGEDISPLAY?x=1&amp;y=2" style="left:10px; top:10px; width:200px; height:30px;
   background:#dde">Change the display</a>
<form name="msg">
  <input class="at" name="text" style="left:10px; top:60px; width:200px; height:26px">
  <input class="at" type="submit" name="Submit" value=" Send "
         style="left:10px; top:100px; width:90px; height:30px">
  <input class="at" type="submit" name="Submit" value="Cancel"
         style="left:120px; top:100px; width:90px; height:30px">
</form>
</body></html>)";

class BaseFrameDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp at once and the test body is then not run, so the body may count
        // on a display.
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the desktop frame needs one (run under xvfb-run)";
        }
        LoadStrings();
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 5s); }

    platform::DesktopLoop loop_;
    platform::DesktopUiToolkit toolkit_;
    test::FakeScreenWindows windows_;
    // Stays below the three members it is built from, since members are initialised in the order
    // they are declared.
    ViewContext context_{loop_, toolkit_, windows_};
};

TEST_F(BaseFrameDesktopTest, ScreenInARealFrameGetsRealClicksTypingAndSubmissions) {
    auto frame = std::make_unique<BaseFrame>(context_);
    frame->SetName("TEST");
    ASSERT_TRUE(frame->LoadFrame());
    // Dropping the frame here is the effect the last step waits for. The references to its view
    // and screen taken below are not used after that click.
    windows_.on_close = [&frame](const std::string&) { frame.reset(); };
    auto made = std::make_unique<test::RecordingScreen>(kPage);
    made->SetSize(420, 260);
    made->AddInputFilter("msg", "text", "<>");
    // Taken before the screen is handed to the view, because the test reads its records to the
    // end.
    test::RecordingScreen& screen = *made;
    BaseView& view = *frame->GetActiveView();
    view.SetScreen(std::move(made));
    frame->Window()->SetTitle("torvex");
    view.OnInitialUpdate();
    frame->Window()->Show();

    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    // The origin is dereferenced just below, so the wait has to cover it as well as the page.
    ASSERT_TRUE(Expect([&] { return html.PageReady() && driver::ScreenOrigin(view); }));
    driver::Settle();
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    // The body has no margin, so a place in the page is the same offset from the view's corner:
    // with the origin at (300, 200), at(60, 25) is (360, 225), inside the link's box.
    const auto at = [&origin](int x, int y) {
        return platform::ScreenPoint{origin.x + x, origin.y + y};
    };

    ASSERT_TRUE(driver::Click(at(60, 25)));
    ASSERT_TRUE(Expect([&] { return !screen.links.empty(); }));
    EXPECT_EQ(screen.links, std::vector<std::string>{"CHANGEDISPLAY?x=1&y=2"});

    // Dial keys and Enter reach the screen; the filter keeps "<" out of typing and pasting.
    // Keys go where the focus is: the page must have it before they are typed.
    ASSERT_TRUE(driver::Click(at(100, 73)));
    ASSERT_TRUE(Expect([&] {
        return driver::HasKeyboardFocus(html) && driver::FocusedFieldName(html) == "text";
    }));
    ASSERT_TRUE(driver::TypeText("5a<b\r"));
    // Of the five characters typed, the screen is told of "5" and Enter; "a" and "b" just go into
    // the field.
    ASSERT_TRUE(Expect([&] { return screen.keys == "5<enter>"; }));
    toolkit_.GetClipboard().SetText("x<y>z");
    ASSERT_TRUE(driver::TypeWithControl('v'));
    // Typing left "5ab" in the field, and the paste adds "xyz" without its two brackets.
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(html) == "5abxyz"; }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("base_frame.png").string()));

    ASSERT_TRUE(driver::Click(at(50, 115)));
    ASSERT_TRUE(Expect([&] { return !screen.submissions.empty(); }));
    EXPECT_EQ(screen.submissions[0],
              (FormValues{{"text", "5abxyz"}, {"Submit", " Send "}, {"submit", " Send "}}));

    // "Cancel" closes the frame through the window manager.
    ASSERT_TRUE(driver::Click(at(160, 115)));
    ASSERT_TRUE(Expect([&] { return frame == nullptr; }));
    EXPECT_EQ(windows_.closed, std::vector<std::string>{"TEST"});
}

}  // namespace
}  // namespace torvex
