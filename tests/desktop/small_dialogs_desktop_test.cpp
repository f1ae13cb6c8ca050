/*
 * Shows two small dialogs with the program's pages on a real display and checks where they sit,
 * what they paint and how they close. The quick launch bar is opened through a WindowManager and
 * closed by a click on its button. The processing box runs modally, so its checks are queued
 * beforehand and run inside its loop. Both tests load the page into the dialog themselves and wait
 * for a known pixel before they measure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "platform/headless/headless_skin.h"
#include "platform/window_handle.h"
#include "shell/processing_dlg.h"
#include "shell/template_store.h"
#include "shell/ui_messages.h"
#include "shell/window_manager.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The program's own page of a small dialog; the dialogs read it from the application object,
// which these tests do not make.
std::string ProgramPage(const char* name) {
    TemplateStore templates;
    templates.LoadTemplates();
    std::string page;
    templates.GetTemplate(name, page);
    return page;
}

class SmallDialogsDesktopTest : public ::testing::Test, private platform::MessageTarget {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the dialogs need one (run under xvfb-run)";
        }
        LoadStrings();
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    // Runs the step once the loop that is running gets to it.
    void Later(std::function<void()> step) {
        // There is one slot: a second call before the first step has run replaces that step.
        step_ = std::move(step);
        platform::PostMessage(steps_.Handle(), 1, 0, 0);
    }

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;

private:
    void OnMessage(platform::Message& /*message*/) override { step_(); }

    std::function<void()> step_;
    // Declared after loop and step_, so it is made after both and destroyed before both.
    platform::MessageWindow steps_{loop, *this};
};

TEST_F(SmallDialogsDesktopTest, TheSharingBarSitsTopLeftAndItsButtonClosesIt) {
    test::FakeCoreEnvironment environment;
    AppCore core(environment);
    platform::HeadlessSkin skin;
    WindowManager manager(loop, toolkit, core, skin);
    ASSERT_TRUE(manager.CreateMainFrame(false));
    manager.ShowQuickLaunch();
    QuickLaunch* bar = manager.GetQuickLaunch();
    ASSERT_NE(bar, nullptr);
    auto& page = static_cast<platform::WebHtmlView&>(*bar->Page());
    page.LoadHtml(ProgramPage("QUICKLAUNCH.HTM"));
    // The origin is read below without a check, so the page must have a place on screen as well as
    // be loaded.
    ASSERT_TRUE(Expect([&] { return page.PageReady() && driver::ScreenOrigin(page); }));
    // Inside the thin line around it.
    const platform::ScreenPoint origin = *driver::ScreenOrigin(page);
    EXPECT_EQ(origin.x, 3);
    EXPECT_EQ(origin.y, 3);
    const platform::Rect area = driver::Allocation(page);
    ASSERT_TRUE(Expect([&] {
        const std::optional<uint32_t> pixel = driver::PixelAt({origin.x + 40, origin.y + 4});
        return pixel == 0x3A5FA8u;
    }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveWindowPicture(page, test::ArtifactPath("quick_launch.png").string()));

    // The button sits at the right end of the bar.
    const int middle = origin.y + (area.bottom - area.top) / 2;
    // Walks left along the middle row, from the page's last column to the first white pixel. With
    // origin.x 3 and a page 300 wide it starts at 302; if nothing is white it stops at 3, and the
    // assertion below fails before any click.
    int button = origin.x + (area.right - area.left) - 1;
    while (button > origin.x && driver::PixelAt({button, middle}) != 0xFFFFFFu) {
        --button;
    }
    ASSERT_GT(button, origin.x);
    ASSERT_TRUE(driver::Click({button - 10, middle}));
    ASSERT_TRUE(Expect([&] { return manager.GetQuickLaunch() == nullptr; }));
}

TEST_F(SmallDialogsDesktopTest, TheProcessingBoxShowsItsPageOverItsWindowUntilClosed) {
    auto over = toolkit.CreateFrame();
    // The centre of this window is ((200 + 700) / 2, (150 + 550) / 2) = (450, 350), the point
    // expected of the box below.
    over->SetBounds({200, 150, 700, 550});
    over->Show();
    ProcessingDlg dialog(loop, toolkit, over.get());
    auto& page = static_cast<platform::WebHtmlView&>(*dialog.Page());
    page.LoadHtml(ProgramPage("PROCESSING.HTM"));
    bool shown = false;
    std::optional<platform::ScreenPoint> origin;
    // Queued before DoModal, which returns only once the box closes. The step runs while DoModal
    // is waiting, so the locals it refers to are still there.
    Later([&] {
        shown = Expect([&] {
            origin = driver::ScreenOrigin(page);
            return page.PageReady() && origin &&
                   driver::PixelAt({origin->x + 4, origin->y + 4}) == 0xFFFFFFu;
        });
        driver::Settle();
        EXPECT_TRUE(
            driver::SaveWindowPicture(page, test::ArtifactPath("processing_box.png").string()));
        // Posted whether or not the page showed, so that a failed wait still ends DoModal and the
        // test can report it.
        platform::PostMessage(dialog.Handle(), UM_CLOSE_PROCESSING, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), 0);
    // Also guards the lines below: shown is true only if origin held a value.
    ASSERT_TRUE(shown);
    const platform::Rect area = driver::Allocation(page);
    // Centred over the window, inside the thin line.
    EXPECT_EQ(origin->x - 1 + (area.right - area.left + 2) / 2, 450);
    EXPECT_EQ(origin->y - 1 + (area.bottom - area.top + 2) / 2, 350);
    EXPECT_FALSE(dialog.Window()->IsVisible());
}

}  // namespace
}  // namespace torvex
