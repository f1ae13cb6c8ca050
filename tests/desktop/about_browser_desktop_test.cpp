/*
 * Opens the real About and browser windows on a display and checks them from the outside, by page
 * text, window size, screen pixels and simulated clicks. Loading and painting finish some time
 * after the call that starts them, so the tests wait for a condition before they look at the
 * result. The About test fills a page from templates; the browser test loads two pages from a
 * local stub server and moves between them with a click. Without a display the tests are skipped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "platform/desktop/webkit_browser.h"
#include "shell/about_screen.h"
#include "shell/base_frame.h"
#include "shell/browser_frame.h"
#include "shell/duplicate_string.h"
#include "shell/template_store.h"
#include "shell/ui_messages.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// Within a few steps of each colour channel, as anti-aliasing and gradients leave them.
bool Near(std::optional<uint32_t> pixel, uint32_t colour) {
    // A pixel that could not be read counts as no match, so a waiting caller simply tries again.
    if (!pixel) {
        return false;
    }
    // Compares the three low bytes separately and ignores the top one. A channel may differ by up
    // to 12: for 0xC7 (199), values from 187 to 211 pass.
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((*pixel >> shift) & 0xFF);
        const int b = static_cast<int>((colour >> shift) & 0xFF);
        if (a - b > 12 || b - a > 12) {
            return false;
        }
    }
    return true;
}

class AboutAndBrowserDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            // Skipping in SetUp keeps the test body from running. The fixture's members are
            // constructed before this point, so their constructors run even without a display.
            GTEST_SKIP() << "no display: the About screen and the browser window need one (run "
                            "under xvfb-run)";
        }
        LoadStrings();
    }

    // Limits a wait to 20 seconds. Callers assert the result, because the code after it
    // dereferences a screen origin that exists only once the condition has held.
    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    // Declared last because it is built from the three members above it.
    ViewContext context{loop, toolkit, windows};
};

TEST_F(AboutAndBrowserDesktopTest, TheAboutScreenShowsEditionAndBuildInItsOwnWindow) {
    TemplateStore templates;
    templates.LoadTemplates();
    auto made =
        std::make_unique<AboutScreen>([&templates](std::string_view name, std::string& out) {
            templates.GetTemplate(name, out);
        });
    // Taken before the pointer is moved into the view; the object itself stays where it is, so the
    // reference remains valid as long as the view keeps this screen.
    AboutScreen& screen = *made;
    BaseFrame frame(context);
    frame.SetName("ABOUT");
    frame.SetMenuFlag(false);
    frame.SetResizableFlag(false);
    ASSERT_TRUE(frame.LoadFrame());
    BaseView& view = *frame.GetActiveView();
    view.SetScreen(std::move(made));
    view.OnInitialUpdate();
    frame.Window()->SetTitle(GetString(10044));
    frame.Window()->Show();

    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    ASSERT_TRUE(Expect([&] { return html.PageReady() && driver::ScreenOrigin(view); }));
    const std::string& page = screen.PageText();
    EXPECT_NE(page.find("Version 2.0"), std::string::npos);
    EXPECT_NE(page.find("Build: 2.6.37"), std::string::npos);
    // A marker still in the text would mean that the template was shown without its values filled
    // in.
    EXPECT_EQ(page.find(":EDITION:"), std::string::npos);
    EXPECT_EQ(page.find(":VER:"), std::string::npos);

    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    const platform::Rect area = driver::Allocation(view);
    EXPECT_EQ(area.right - area.left, 325);
    EXPECT_EQ(area.bottom - area.top, 400);
    // Painted: the light blue at the top of the page.
    ASSERT_TRUE(Expect([&] {
        // A loaded page may not be on the screen yet, so the pixel is waited for instead of being
        // read once.
        return Near(driver::PixelAt({origin.x + 4, origin.y + 4}), 0xC7D3F7);
    }));
    driver::Settle();
    // A click on the picture opens nothing and leaves the page as it was.
    ASSERT_TRUE(driver::Click({origin.x + 325 / 2, origin.y + 60}));
    driver::Settle();
    EXPECT_EQ(view.GetScreen(), &screen);
    EXPECT_TRUE(frame.Window()->IsVisible());
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("about_screen.png").string()));
}

TEST_F(AboutAndBrowserDesktopTest, TheBrowserWindowShowsAServedPageRunsItsScriptsAndFollowsLinks) {
    test::HttpStubServer server;
    test::StubAnswer first;
    first.content_type = "text/html; charset=utf-8";
    // The link covers the top left 300 x 200 pixels in blue and the rest is red, so one point
    // inside it and one outside tell whether the layout was applied.
    first.body = R"(<html><head><title>First page</title><style>
body { margin: 0; background: #c62828; }
a { position: absolute; left: 0; top: 0; width: 300px; height: 200px; display: block;
    background: #1565c0; color: #fff; font: 20px sans-serif; }
</style></head><body><a href="/second.html">Next page</a></body></html>)";
    // Copies the first answer to keep its content type; only the body is replaced.
    test::StubAnswer second = first;
    // The title starts as "Second page" and becomes "Scripted" only if the script runs, which lets
    // the title serve as proof.
    second.body = R"(<html><head><title>Second page</title><style>
body { margin: 0; background: #2e7d32; color: #fff; font: 24px sans-serif; }
</style></head><body><p id="said">waiting</p><script>
document.title = "Scripted";
document.getElementById("said").textContent = "Scripts run in the browser window";
</script></body></html>)";
    server.SetAnswer("/first.html", first);
    server.SetAnswer("/second.html", second);
    ASSERT_TRUE(server.Start());

    BrowserFrame frame(context);
    frame.SetMenuFlag(false);
    frame.SetResizableFlag(false);
    ASSERT_TRUE(frame.LoadFrame());
    BrowserView& view = *frame.GetActiveView();
    view.OnInitialUpdate();
    frame.Window()->SetTitle("IPTV");
    frame.Window()->Show();
    // The address is built in a temporary string while the message is posted for later handling,
    // so the payload gets a duplicate of it. The page is waited for below.
    platform::PostMessage(view.Handle(), UM_BROWSER_OPEN, 0, 0,
                          platform::Payload(DuplicateString(server.BaseUrl() + "/first.html")));

    auto& browser = static_cast<platform::WebKitBrowser&>(view.Browser());
    ASSERT_TRUE(Expect([&] {
        return browser.PageLoaded() && browser.Title() == "First page" &&
               driver::ScreenOrigin(browser);
    }));
    const platform::Rect area = driver::Allocation(browser);
    EXPECT_EQ(area.right - area.left, 800);
    EXPECT_EQ(area.bottom - area.top, 550);
    // Looks the origin up on every call, so a window that has moved is still hit correctly. It
    // dereferences the result and may be used only after the wait above has seen an origin.
    const auto at = [&browser](int x, int y) {
        const platform::ScreenPoint origin = *driver::ScreenOrigin(browser);
        return platform::ScreenPoint{origin.x + x, origin.y + y};
    };
    ASSERT_TRUE(Expect([&] {
        // (500, 400) lies outside the link and must be red; (150, 150) lies inside it, below the
        // link's text line, and must be blue.
        return Near(driver::PixelAt(at(500, 400)), 0xC62828) &&
               Near(driver::PixelAt(at(150, 150)), 0x1565C0);
    }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(browser, test::ArtifactPath("browser_first_page.png").string()));

    // The right button opens no menu (one would take the next click and keep the link from being
    // followed); the left one follows the link inside the window.
    ASSERT_TRUE(driver::Click(at(150, 150), true));
    driver::Settle();
    ASSERT_TRUE(driver::Click(at(150, 150)));
    // Title and colour are both required: the title shows that the script ran, and the green pixel
    // that the new page has replaced the red one on the screen.
    ASSERT_TRUE(Expect([&] {
        return browser.PageLoaded() && browser.Title() == "Scripted" &&
               Near(driver::PixelAt(at(500, 400)), 0x2E7D32);
    }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(browser, test::ArtifactPath("browser_second_page.png").string()));
    // One request for each page: a reload, or a right click that also followed the link, would
    // raise the count.
    EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
}  // namespace torvex
