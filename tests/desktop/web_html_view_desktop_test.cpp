#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop_frame.h"
#include "platform/desktop/web_html_view.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/ui_driver.h"

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

struct Recorder : HtmlView::Listener {
    std::vector<std::string> links;
    std::vector<FormFields> submissions;
    std::string keys;

    void OnLinkClicked(const std::string& href, ScreenPoint) override { links.push_back(href); }
    void OnLinkMenu(const std::string&, ScreenPoint) override {}
    void OnFormSubmitted(const FormFields& fields) override { submissions.push_back(fields); }
    bool OnCharKey(char ch) override {
        keys += ch;
        return false;
    }
};

// A link over the top of the pane in the page's own colour, and a field under it.
std::string Page(const std::string& link, const std::string& colour) {
    return R"(<html><body style="margin:0; height:5000px"><style>
.at { position: absolute; display: block; box-sizing: border-box; }</style>
<a class="at" href=")" +
           link + R"(" style="left:0; top:0; width:200px; height:40px; background:)" + colour +
           R"("></a>
<form name="f"><input class="at" name="text" style="left:10px; top:60px; width:160px;
    height:26px"></form></body></html>)";
}

class WebHtmlViewDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the desktop implementations need one (run under xvfb-run)";
        }
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    // A window showing the page, ready to be clicked.
    void Open(DesktopFrame& frame, WebHtmlView& view, const std::string& page) {
        frame.SetContent(view);
        frame.CenterOnDesktop(300, 200);
        frame.Show();
        view.LoadHtml(page);
        ASSERT_TRUE(Expect([&] { return view.PageReady() && driver::ScreenOrigin(view); }));
        origin_ = *driver::ScreenOrigin(view);
    }

    ScreenPoint At(int x, int y) const { return {origin_.x + x, origin_.y + y}; }

    ScreenPoint origin_;
};

// The pane that gets the view of one closed shows its own page alone, hears from it alone, and
// the listener of the pane that went hears nothing more.
TEST_F(WebHtmlViewDesktopTest, AViewHandedOnServesOnlyItsNewPane) {
    Recorder before;
    std::unique_ptr<driver::WebViewWatch> handed_on;
    {
        DesktopFrame frame;
        WebHtmlView view;
        view.SetListener(&before);
        view.SetScrollbars(false);
        Open(frame, view, Page("OLD", "#0000ff"));
        view.SetRejectedChars(view.FindField("f", "text"), "<");
        ASSERT_TRUE(driver::Click(At(60, 73)));
        ASSERT_TRUE(Expect([&] { return driver::FocusedFieldName(view) == "text"; }));
        ASSERT_TRUE(driver::TypeText("a<"));
        ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(view) == "a"; }));
        ASSERT_TRUE(driver::Click(At(20, 20)));
        ASSERT_TRUE(Expect([&] { return before.links.size() == 1; }));
        handed_on = std::make_unique<driver::WebViewWatch>(view);
    }
    const Recorder heard_before = before;

    Recorder after;
    DesktopFrame frame;
    WebHtmlView view;
    view.SetListener(&after);
    EXPECT_TRUE(handed_on->Shows(view));
    Open(frame, view, Page("NEW", "#00ff00"));
    EXPECT_TRUE(Expect([&] { return driver::PixelAt(At(20, 20)) == 0x00FF00u; }));

    ASSERT_TRUE(driver::Click(At(60, 73)));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldName(view) == "text"; }));
    ASSERT_TRUE(driver::TypeText("b<\r"));
    ASSERT_TRUE(Expect([&] { return after.submissions.size() == 1; }));
    EXPECT_EQ(after.submissions[0], (FormFields{{"text", "b<"}}));
    EXPECT_EQ(after.keys, "b<\r");
    ASSERT_TRUE(driver::Click(At(20, 20)));
    ASSERT_TRUE(Expect([&] { return after.links.size() == 1; }));
    EXPECT_EQ(after.links[0], "NEW");

    // The page's scroll bars are back; the wheel scrolls the page, and the link goes.
    ASSERT_TRUE(driver::ScrollDown(At(250, 150), 5));
    ASSERT_TRUE(Expect([&] { return driver::PixelAt(At(20, 20)) != 0x00FF00u; }));

    EXPECT_EQ(before.links, heard_before.links);
    EXPECT_EQ(before.keys, heard_before.keys);
    EXPECT_TRUE(before.submissions.empty());
}

// Windows opened and closed one after another all show their pages in one web view; when more
// close at once than are kept, the rest are let go; one that went with its window is not used.
TEST_F(WebHtmlViewDesktopTest, WindowsOpenedAndClosedShareAFewWebViews) {
    std::vector<std::unique_ptr<driver::WebViewWatch>> watches;
    for (int round = 0; round < 6; ++round) {
        DesktopFrame frame;
        WebHtmlView view;
        Open(frame, view, Page("L" + std::to_string(round), "#ff0000"));
        for (const auto& watch : watches) {
            EXPECT_TRUE(watch->Shows(view)) << "round " << round;
        }
        watches.push_back(std::make_unique<driver::WebViewWatch>(view));
    }

    constexpr int kAtOnce = 12;
    watches.clear();
    {
        std::vector<std::unique_ptr<WebHtmlView>> panes;
        for (int i = 0; i < kAtOnce; ++i) {
            panes.push_back(std::make_unique<WebHtmlView>());
            watches.push_back(std::make_unique<driver::WebViewWatch>(*panes.back()));
        }
    }
    const auto kept = [&] {
        int count = 0;
        for (const auto& watch : watches) {
            count += watch->Alive() ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(Expect([&] { return kept() < kAtOnce / 2; }));
    EXPECT_GT(kept(), 0);

    auto lost = std::make_unique<WebHtmlView>();
    const driver::WebViewWatch destroyed(*lost);
    ASSERT_TRUE(driver::DestroyWidget(*lost));
    lost.reset();
    DesktopFrame frame;
    WebHtmlView view;
    EXPECT_FALSE(destroyed.Shows(view));
    Open(frame, view, Page("AFTER", "#ff0000"));
}

}  // namespace
}  // namespace torvex::platform
