#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "foundation/configuration_texts.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/web_html_view.h"
#include "shell/main_frame.h"
#include "shell/main_top_screen.h"
#include "shell/window_manager.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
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

// Looked for twice: in the logo while idle, and in the status link once signed in. The search
// areas keep the two apart.
constexpr uint32_t kStatusBlue = 0x3A5FA8;
constexpr uint32_t kOnlineGreen = 0x2EA043;

// The core of the program, with the presence requests the top band makes kept.
class PresenceWatchingCore : public AppCore {
public:
    using AppCore::AppCore;

    void SetPresence(int32_t presence) override {
        // Recorded before it is passed on, so the list holds what was asked for, whatever becomes
        // of the request.
        requested.push_back(presence);
        AppCore::SetPresence(presence);
    }

    std::vector<int32_t> requested;
};

// The program with its own top band; the network tabs and the contact list are stood in for.
class TopBandEnvironment : public AppEnvironment {
public:
    TopBandEnvironment(platform::UiPlatform& ui, test::FakeCoreEnvironment& core,
                       std::filesystem::path lock)
        : AppEnvironment(ui, core), core_environment_(core), lock_(std::move(lock)) {}

    // The test casts the application's core to PresenceWatchingCore; that cast is valid only
    // because this override makes one.
    std::unique_ptr<AppCore> MakeCore() override {
        return std::make_unique<PresenceWatchingCore>(core_environment_);
    }
    std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core) override {
        auto manager = AppEnvironment::MakeWindowManager(core);
        for (const char* key : {"IMTABS", "MAINVIEW"}) {
            manager->Screens().RegisterFactory(key, [] {
                return std::make_unique<test::RecordingScreen>(
                    "<html><body style=\"margin:0;background:#ffffff\"></body></html>");
            });
        }
        return manager;
    }
    // The lock is taken on a path the test chooses, in its own temporary folder.
    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        return platform::InstanceLock::Acquire(lock_);
    }

private:
    test::FakeCoreEnvironment& core_environment_;
    std::filesystem::path lock_;
};

// Callers read the origin without a check once this has held, so it asks for a place on screen as
// well as a loaded page.
bool PageShown(BaseView& view) {
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    return html.PageReady() && driver::ScreenOrigin(view).has_value();
}

// The first point of the area in that colour, row by row.
std::optional<platform::ScreenPoint> FindColour(platform::ScreenPoint origin,
                                                const platform::Rect& area, uint32_t colour) {
    // The area is relative to the origin, and its right and bottom edges are left out. With origin
    // (100, 50) and area {10, 90, 70, 160} the search goes from (110, 140) to (169, 209). The
    // result is in screen coordinates, ready for a click. Only an exact match counts, so blended
    // edge pixels are passed over.
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const platform::ScreenPoint at{origin.x + x, origin.y + y};
            if (driver::PixelAt(at) == colour) {
                return at;
            }
        }
    }
    return std::nullopt;
}

TEST(TopBandDesktopTest, AliceSignsInChoosesAwayAndOpensTheFileMenu) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the top band needs one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    service.AddAccount("alice", "secret1", "Alice", "Able");
    service.AddAccount("bob", "secret2", "Bob", "Baker");
    ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    // Bob's copy of the program, signed in before her, watches her presence.
    test::ProgramCopy bob(service, 12);
    bob.core.SignIn("bob", "secret2", false);
    ASSERT_TRUE(bob.WaitForType(1));
    ASSERT_EQ(bob.Reports().front()[0], 1);
    bob.core.NotifyPeersOfSignIn(1);
    const auto bob_sees_alice = [&bob](int32_t presence) {
        // Null means bob's copy has no such contact, which counts as not seen yet.
        const std::unique_ptr<ContactRecord> alice = bob.core.CopyContactByLogin("alice");
        return alice && alice->presence == presence;
    };

    // Locals are destroyed in reverse order, so the lock's folder, the core environment and the
    // platform outlive the environment and the application that use them.
    testing::TempFolder folder;
    test::FakeCoreEnvironment core_environment;
    core_environment.real_nat_detection = true;
    core_environment.real_peer_agent = true;
    platform::DesktopUiPlatform ui;
    TopBandEnvironment environment(ui, core_environment, folder.Path() / "instance.lock");
    App app(environment);
    ASSERT_TRUE(app.InitInstance());
    auto& core = static_cast<PresenceWatchingCore&>(*app.GetCore());
    // Starts from the built-in texts and lays the local service's addresses over them. This comes
    // after InitInstance, when the core can be had, and before SignIn, which needs the addresses.
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    texts.ApplyText("service_address = " + service.BaseUrl() + "/\nstun_server = " +
                    service.Address(1) + "\nrelay_server = " + service.Address(1) +
                    "\nlocal_address = " + service.Address(11) + "\n");
    core.SetConfigurationTexts(texts);
    MainFrame& main_window = *app.GetMainWindow();
    WindowManager& windows = *app.GetWindowManager();
    BaseView& top = *main_window.GetPaneView(0);
    auto& band = static_cast<MainTopScreen&>(*top.GetScreen());
    ASSERT_TRUE(driver::RunUntil([&] { return PageShown(top); }, 10s));
    // The logo, bottom left.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            driver::Settle();
            // A loaded page may not be painted yet, so the wait is for the colour itself.
            return FindColour(*driver::ScreenOrigin(top), {10, 90, 70, 160}, kStatusBlue)
                .has_value();
        },
        10s));
    EXPECT_TRUE(driver::SaveWindowPicture(top, test::ArtifactPath("top_band_idle.png").string()));

    // Signing in as the sign-in form does, on a thread of its own; the contact list, stood in
    // for here, then puts the window in the signed-in state.
    std::thread sign_in([&core] { core.SignIn("alice", "secret1", false); });
    // The join holds up this thread, and the loop with it, until SignIn returns. The band's change
    // to signed in is therefore waited for afterwards, with the loop running.
    sign_in.join();
    ASSERT_TRUE(driver::RunUntil([&] { return band.SignedIn() && PageShown(top); }, 30s));
    core.NotifyPeersOfSignIn(1);
    windows.PostSignInState(2);
    // Her notice reaches bob, and his answer makes him reachable for her presence changes.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::unique_ptr<ContactRecord> seen = core.CopyContactByLogin("bob");
            return bob_sees_alice(1) && seen && seen->reachability == 0;
        },
        10s));
    const platform::ScreenPoint origin = *driver::ScreenOrigin(top);
    // The presence picture: loaded, and online.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            driver::Settle();
            return FindColour(origin, {85, 0, 135, 70}, kOnlineGreen).has_value();
        },
        10s));
    EXPECT_NE(band.PageText().find("<h3>Alice</h3>"), std::string::npos);
    EXPECT_NE(band.PageText().find("<b>Online</b>"), std::string::npos);
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(top, test::ArtifactPath("top_band_signed_in.png").string()));

    // Away from the presence menu of the status link.
    const std::optional<platform::ScreenPoint> status =
        FindColour(origin, {120, 10, 200, 70}, kStatusBlue);
    ASSERT_TRUE(status.has_value());
    bool chosen = false;
    // Set up before the click, because an open menu waits in a loop of its own and the choice has
    // to be made from within it.
    driver::ChooseNextMenuItem("Away", chosen, 10s);
    ASSERT_TRUE(driver::Click({status->x + 5, status->y + 5}));
    ASSERT_TRUE(driver::RunUntil([&] { return chosen && !core.requested.empty(); }, 10s));
    // Exactly one request, with the number that bob's copy must come to show for her below.
    EXPECT_EQ(core.requested, std::vector<int32_t>{3});
    EXPECT_TRUE(band.PresenceChangePending());
    // The service takes the change, and her copy tells bob's.
    ASSERT_TRUE(driver::RunUntil([&] { return bob_sees_alice(3); }, 10s));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            // The pending mark must be gone and the text changed; the page must also be shown
            // again, since its picture is taken next.
            return !band.PresenceChangePending() &&
                   band.PageText().find("<b>Away</b>") != std::string::npos && PageShown(top);
        },
        10s))
        << band.PageText();
    driver::Settle();
    EXPECT_TRUE(driver::SaveWindowPicture(top, test::ArtifactPath("top_band_away.png").string()));

    // The File menu, opened as the user does, as signed in.
    const std::optional<driver::ShownMenuItem> file = driver::FindShownMenuItem("File");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(driver::Click(
        {(file->rect.left + file->rect.right) / 2, (file->rect.top + file->rect.bottom) / 2}));
    ASSERT_TRUE(
        driver::RunUntil([] { return driver::FindShownMenuItem("Exit").has_value(); }, 10s));
    driver::Settle();
    struct Entry {
        const char* label;
        bool enabled;
    };
    // Audio/Video Setup is expected to be disabled even when signed in; the other five entries
    // must be open to her.
    for (const Entry& entry : {Entry{"Sign Out", true}, Entry{"Change Presence", true},
                               Entry{"Preferences", true}, Entry{"Voice Training Wizard", true},
                               Entry{"Audio/Video Setup", false}, Entry{"Exit", true}}) {
        const std::optional<driver::ShownMenuItem> item = driver::FindShownMenuItem(entry.label);
        ASSERT_TRUE(item.has_value()) << entry.label;
        EXPECT_EQ(item->enabled, entry.enabled) << entry.label;
    }
    // The picture is cut from the screen and not from the window, so the open menu is in it. It
    // takes in 40 to the left of and above the frame, and reaches 420 below its top.
    const platform::Rect frame = main_window.Window()->Bounds();
    EXPECT_TRUE(
        driver::SaveScreenPicture({frame.left - 40, frame.top - 40, frame.right, frame.top + 420},
                                  test::ArtifactPath("top_band_file_menu.png").string()));
    // This is the Escape key, which closes the menu without choosing an entry. The wait after it
    // makes sure that the menu is gone before the program is told to exit.
    ASSERT_TRUE(driver::TypeText("\x1b"));
    ASSERT_TRUE(
        driver::RunUntil([] { return !driver::FindShownMenuItem("Exit").has_value(); }, 10s));

    // Signed out first, so that exit does not wait for the service's answer.
    windows.PostSignInState(0);
    driver::Settle();
    // Exit comes before Run: the loop then works through what the exit has asked for, and returns
    // the exit code 0.
    main_window.Exit();
    EXPECT_EQ(ui.GetLoop().Run(), 0);
    EXPECT_EQ(app.ExitInstance(), 0);
}

}  // namespace
}  // namespace torvex
