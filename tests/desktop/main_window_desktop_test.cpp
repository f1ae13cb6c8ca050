/*
 * Runs the program in a real window and checks its layout, minimum height, menu bar, set-up wizard
 * and exit. DesktopEnvironment is handed to App and supplies a window manager whose factories put
 * plain coloured pages in the three panes, plus a lock and window place kept in a temporary
 * folder. The one test is a single session, so later steps act on the window as earlier steps left
 * it. Pages, menus and windows appear while events are handled, so the test polls for them with
 * time limits instead of checking once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/web_html_view.h"
#include "shell/main_frame.h"
#include "shell/window_manager.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// A pane's stand-in screen: a coloured page naming its pane.
std::unique_ptr<Screen> PaneScreen(const std::string& name, const std::string& colour) {
    // Both strings go into the markup unescaped, so pass only plain text and a CSS colour.
    return std::make_unique<test::RecordingScreen>(
        "<html><body style=\"margin:0;background:" + colour +
        ";font:14px sans-serif\"><p style=\"margin:6px\">" + name + "</p></body></html>");
}

// The program on the desktop, with the panes' screens stood in for and its own lock and
// settings.
class DesktopEnvironment : public AppEnvironment {
public:
    // The path names the lock file itself; its parent folder also serves for the window place, so
    // it must include a folder.
    DesktopEnvironment(platform::UiPlatform& ui, test::FakeCoreEnvironment& core,
                       std::filesystem::path lock)
        : AppEnvironment(ui, core), lock_(std::move(lock)) {}

    std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core) override {
        auto manager = AppEnvironment::MakeWindowManager(core);
        manager->Screens().RegisterFactory("MAINTOP",
                                           [] { return PaneScreen("MAINTOP", "#c7d3f7"); });
        manager->Screens().RegisterFactory("IMTABS", [] { return PaneScreen("IM", "#f7d3a0"); });
        manager->Screens().RegisterFactory("MAINVIEW",
                                           [] { return PaneScreen("MAINVIEW", "#ffffff"); });
        return manager;
    }
    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        return platform::InstanceLock::Acquire(lock_);
    }
    // No other copy shares the test's folder: the window takes the first place.
    platform::WindowPlace TakeWindowPlace() override {
        return platform::TakeWindowPlace(lock_.parent_path());
    }

private:
    std::filesystem::path lock_;
};

// A loaded page may not have a place on the screen yet, so both are required. The cast is
// unchecked: it holds only while the view's control is a WebHtmlView, and the view must not be
// null.
bool PageShown(BaseView* view) {
    auto& html = static_cast<platform::WebHtmlView&>(view->HtmlControl());
    return html.PageReady() && driver::ScreenOrigin(*view).has_value();
}

TEST(MainWindowDesktopTest, TheProgramShowsItsPanesAndEndsByExit) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the main window needs one (run under xvfb-run)";
    }
    // Locals are destroyed in reverse order, so the app goes before the environment, platform and
    // core it was built on, and the folder holding the lock goes last.
    testing::TempFolder folder;
    test::FakeCoreEnvironment core;
    platform::DesktopUiPlatform ui;
    DesktopEnvironment environment(ui, core, folder.Path() / "instance.lock");
    App app(environment);
    ASSERT_TRUE(app.InitInstance());
    MainFrame* main_window = app.GetMainWindow();
    ASSERT_NE(main_window, nullptr);
    BaseView* top = main_window->GetPaneView(0);
    BaseView* tabs = main_window->GetPaneView(1);
    BaseView* contacts = main_window->GetPaneView(2);
    // The tabs pane is left out of this wait because it is asked for only afterwards, by
    // ShowTabsPane.
    ASSERT_TRUE(driver::RunUntil([&] { return PageShown(top) && PageShown(contacts); }, 10s));
    app.GetWindowManager()->ShowTabsPane();
    ASSERT_TRUE(driver::RunUntil([&] { return PageShown(tabs); }, 10s));
    driver::Settle();

    // Narrow and tall beside the right edge of the 1280 x 1024 screen, its panes in place.
    const platform::Rect bounds = main_window->Window()->Bounds();
    EXPECT_EQ(bounds.Width(), 380);
    EXPECT_EQ(bounds.Height(), 720);
    // With a width of 380 this puts the left edge at 890.
    EXPECT_EQ(bounds.right, 1280 - 10);
    const platform::Rect top_place = driver::Allocation(*top);
    const platform::Rect tabs_place = driver::Allocation(*tabs);
    const platform::Rect contacts_place = driver::Allocation(*contacts);
    EXPECT_EQ(top_place.Height(), 160);
    EXPECT_EQ(top_place.Width(), 380);
    EXPECT_EQ(tabs_place.Width(), 44);
    // The tabs take their 44 pixels from the contact pane, leaving 336.
    EXPECT_EQ(contacts_place.Width(), 380 - 44);
    EXPECT_EQ(tabs_place.Height(), contacts_place.Height());

    const std::filesystem::path picture = test::ArtifactPath("main_window.png");
    ASSERT_TRUE(driver::SaveWindowPicture(*contacts, picture.string()));
    EXPECT_GT(std::filesystem::file_size(picture), 0u);

    // The user cannot make it lower than 225 pixels.
    main_window->Window()->SetBounds({bounds.left, bounds.top, bounds.right, bounds.top + 100});
    driver::Settle();
    // A height of 100 was asked for, so reading 225 shows the limit was applied. Left, top and
    // right were passed unchanged, which lets the menu bar picture below still use the old bounds.
    EXPECT_EQ(main_window->Window()->Bounds().Height(), 225);

    // Signed out, Activity cannot be chosen and looks so: its label is the skin's gray, with no
    // pixel of the black that the live entries are written in.
    const std::optional<driver::ShownMenuItem> activity = driver::FindShownMenuItem("Activity");
    ASSERT_TRUE(activity.has_value());
    EXPECT_FALSE(activity->enabled);
    EXPECT_TRUE(driver::FindColour(activity->rect, 0x808080, 8).has_value());
    EXPECT_FALSE(driver::FindColour(activity->rect, 0x000000, 0).has_value());
    // This is the control for the check above: black can be found in a live entry, so its absence
    // from Activity means something.
    EXPECT_TRUE(
        driver::FindColour(driver::FindShownMenuItem("File")->rect, 0x000000, 0).has_value());
    EXPECT_TRUE(driver::SaveScreenPicture(
        {bounds.left, bounds.top, bounds.right, bounds.top + 60},
        test::ArtifactPath("main_window_signed_out_menu_bar.png").string()));

    // Signed out, the File menu's Audio/Video Setup is live and opens the set-up wizard.
    const auto middle = [](const platform::Rect& rect) {
        return platform::ScreenPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    };
    const std::optional<driver::ShownMenuItem> file = driver::FindShownMenuItem("File");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(driver::Click(middle(file->rect)));
    std::optional<driver::ShownMenuItem> setup;
    // The lambda assigns as it tests, so each poll looks the item up afresh and the last result
    // stays in setup for the click.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (setup = driver::FindShownMenuItem("Audio/Video Setup")).has_value(); }, 10s));
    EXPECT_TRUE(setup->enabled);
    ASSERT_TRUE(driver::Click(middle(setup->rect)));
    std::optional<platform::Rect> wizard;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            for (const driver::ShownWindow& shown : driver::ShownWindowsOfProcess(getpid())) {
                // The wizard is picked out by its width of 472, which the 380-wide main window
                // cannot match. If the wizard's width changes, this wait runs out.
                if (shown.area.Width() == 472) {
                    wizard = shown.area;
                }
            }
            return wizard.has_value();
        },
        30s));
    // Its first page, under the wizard's blue header.
    EXPECT_TRUE(driver::RunUntil(
        [&] {
            // The window can be listed before its page is painted, so the test waits for the
            // header colour in the top 80 pixels before taking the picture.
            return driver::FindColour({wizard->left, wizard->top, wizard->right, wizard->top + 80},
                                      0x3A5FA8, 8)
                .has_value();
        },
        30s));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        *wizard, test::ArtifactPath("main_window_audio_video_setup.png").string()));
    EXPECT_FALSE(app.GetWindowManager()->UnbuiltScreensAskedFor().contains("AUDIOVIDEOSETUP"));

    main_window->Exit();
    // Exit comes before Run, and the loop then has to return by itself with 0. The frame object
    // outlives its window, which is why main_window can still be asked for a null Window
    // afterwards.
    EXPECT_EQ(ui.GetLoop().Run(), 0);
    EXPECT_EQ(main_window->Window(), nullptr);
    EXPECT_EQ(app.ExitInstance(), 0);
}

}  // namespace
}  // namespace torvex
