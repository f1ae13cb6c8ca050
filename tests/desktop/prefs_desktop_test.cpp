/*
 * Takes the real preferences window through its six tabs on a display, against a local service and
 * a second signed-in copy of the program, bob. PrefsEnvironment makes the screen and keeps a
 * pointer to it, through which the test reaches the view. Alice signs in, each tab is opened and
 * checked by its field and its highlighted row, then a new display name is typed and confirmed
 * with Ok. The name is followed outward: her own profile, the top band, bob's copy and the
 * service's answer. Bob must have answered her sign-in notice before the name changes, or her copy
 * could not tell him.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "app/screen_cores/prefs_screen_core.h"
#include "foundation/configuration_texts.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/web_html_view.h"
#include "service/form_body.h"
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
#include "transfer/received_files_folder.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The program with its own top band and preferences; the network tabs and the contact list are
// stood in for. The preferences screen it makes is kept for the test to watch.
class PrefsEnvironment : public AppEnvironment {
public:
    PrefsEnvironment(platform::UiPlatform& ui, test::FakeCoreEnvironment& core,
                     std::filesystem::path lock)
        : AppEnvironment(ui, core), lock_(std::move(lock)) {}

    std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core) override {
        auto manager = AppEnvironment::MakeWindowManager(core);
        for (const char* key : {"IMTABS", "MAINVIEW"}) {
            manager->Screens().RegisterFactory(key, [] {
                return std::make_unique<test::RecordingScreen>(
                    "<html><body style=\"margin:0;background:#ffffff\"></body></html>");
            });
        }
        // Made here because it needs both the core and the manager, and kept as a member because
        // each screen from the factory below is handed a reference to it.
        prefs_core_ = std::make_unique<PrefsScreenCore>(core, *manager);
        // The factory holds this environment's address and runs later, when the screen is opened,
        // so the environment has to outlive the manager.
        manager->Screens().RegisterFactory("PREFS", [this] {
            auto screen = std::make_unique<PrefsScreen>(
                *prefs_core_, [](std::string_view name, std::string& out) {
                    // Cleared first, so that without an App the caller gets an empty template and
                    // not its old text.
                    out.clear();
                    if (const App* app = GetApp()) {
                        app->GetTemplate(name, out);
                    }
                });
            prefs = screen.get();
            return screen;
        });
        return manager;
    }
    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        return platform::InstanceLock::Acquire(lock_);
    }

    // Null until the factory has run. It owns nothing and is not reset when the screen closes, so
    // it is good only while the screen is open.
    PrefsScreen* prefs = nullptr;

private:
    std::filesystem::path lock_;
    std::unique_ptr<PrefsScreenCore> prefs_core_;
};

// Once this is true the callers read ScreenOrigin without a check. The cast is unchecked, so the
// view must come from the desktop toolkit.
bool PageShown(BaseView& view) {
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    return html.PageReady() && driver::ScreenOrigin(view).has_value();
}

constexpr uint32_t kHighlight = 0xCCFF99;
// Height in pixels of one picture in the tab column, used both to bound the search and to turn a
// position into a row.
constexpr int kTabRowHeight = 73;

// The tab's page is loaded, holding a field only that tab has, and painted: the highlight stands
// in the tab's row of the picture column.
bool TabShown(BaseView& view, const std::string& field, int row) {
    if (!PageShown(view) || view.HtmlControl().FindField("prefs", field) == 0) {
        return false;
    }
    // The field tells that the new page is loaded, not that it is painted; without this pause the
    // pixels could still be those of the tab before.
    driver::Settle();
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    const std::optional<platform::ScreenPoint> lit = driver::FindColour(
        {origin.x, origin.y, origin.x + 80, origin.y + 6 * kTabRowHeight}, kHighlight, 2);
    // A highlight found 300 pixels below the view's top gives 300 / 73 = 4, the SIP row.
    return lit.has_value() && (lit->y - origin.y) / kTabRowHeight == row;
}

TEST(PrefsDesktopTest, EveryTabShowsAndANewDisplayNameReachesTheServiceAndBob) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the preferences window needs one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    service.AddAccount("alice", "secret1", "Alice", "Able");
    service.AddAccount("bob", "secret2", "Bob", "Baker");
    // Linked before either signs in: later steps look for bob in alice's core and for alice in
    // bob's.
    ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    test::ProgramCopy bob(service, 12);
    ASSERT_TRUE(bob.SignIn("bob", "secret2"));

    testing::TempFolder folder;
    test::FakeCoreEnvironment core_environment;
    // The new name has to travel from alice's copy to bob's running one, so the peer side is real
    // here and not faked.
    core_environment.real_nat_detection = true;
    core_environment.real_peer_agent = true;
    platform::DesktopUiPlatform ui;
    PrefsEnvironment environment(ui, core_environment, folder.Path() / "instance.lock");
    App app(environment);
    ASSERT_TRUE(app.InitInstance());
    AppCore& core = *app.GetCore();
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    // Set before the sign-in, which has to find the local service and not the built-in address.
    texts.ApplyText("service_address = " + service.BaseUrl() + "/\nstun_server = " +
                    service.Address(1) + "\nrelay_server = " + service.Address(1) +
                    "\nlocal_address = " + service.Address(11) + "\n");
    core.SetConfigurationTexts(texts);
    MainFrame& main_window = *app.GetMainWindow();
    WindowManager& windows = *app.GetWindowManager();
    BaseView& top = *main_window.GetPaneView(0);
    auto& band = static_cast<MainTopScreen&>(*top.GetScreen());
    ASSERT_TRUE(driver::RunUntil([&] { return PageShown(top); }, 10s));

    // Runs on a thread of its own but is joined at once, so the test goes on only after SignIn has
    // returned. The band shows the result during the wait that follows.
    std::thread sign_in([&core] { core.SignIn("alice", "secret1", false); });
    sign_in.join();
    ASSERT_TRUE(driver::RunUntil([&] { return band.SignedIn(); }, 30s));
    core.NotifyPeersOfSignIn(1);
    windows.PostSignInState(2);
    // Bob answers her notice, so her copy can tell him of changes.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::unique_ptr<ContactRecord> seen = core.CopyContactByLogin("bob");
            return seen && seen->reachability == 0;
        },
        10s));

    windows.ShowScreen("PREFS", true);
    ASSERT_TRUE(driver::RunUntil([&] { return environment.prefs != nullptr; }, 10s));
    PrefsScreen& prefs = *environment.prefs;
    // The factory hands the screen out before it has a window, so the window gets a wait of its
    // own.
    ASSERT_TRUE(driver::RunUntil([&] { return prefs.GetHostWindow() != nullptr; }, 10s));
    auto& view = static_cast<BaseView&>(*prefs.GetHostWindow());

    // word is the link behind the tab's picture and also names the saved picture; field and row
    // are what TabShown checks. For SMS that is the field "cell" and a highlight 219 to 291 pixels
    // down. PROFILE comes last because the typing below needs its form open.
    const struct {
        const char* word;
        const char* field;
        int row;
    } tabs[] = {{"GENERAL", "doubleclick", 0},
                {"NETWORK", "ics", 1},
                {"WEATHER", "city", 2},
                {"SMS", "cell", 3},
                {"SIP", "user", 4},
                {"PROFILE", "dn", 5}};
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.word);
        // A click on the tab's picture.
        ASSERT_TRUE(prefs.OnLink(tab.word));
        ASSERT_TRUE(driver::RunUntil([&] { return TabShown(view, tab.field, tab.row); }, 10s));
        // The "<" after the folder pins its end, so a longer path that only begins the same does
        // not match.
        if (std::string_view(tab.word) == "NETWORK") {
            // The note names the folder that received files go to, wherever the desktop keeps
            // its downloads, or the home folder when it names none.
            EXPECT_NE(prefs.PageText().find("Leave it empty for the folder " +
                                            DefaultReceivedFilesFolder() + "<"),
                      std::string::npos)
                << prefs.PageText();
        }
        EXPECT_TRUE(driver::SaveWindowPicture(
            view, test::ArtifactPath(std::string("prefs_") + tab.word + ".png").string()));
    }

    // Down the profile form, a click at a time, until the display name has the focus.
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    bool focused = false;
    // Tries 27 heights, from 40 to 196 in steps of 6, and stops at the first that focuses the
    // field. With 300 ms for each, a miss on all of them takes about 8 seconds.
    for (int y = 40; y < 200 && !focused; y += 6) {
        ASSERT_TRUE(driver::Click({origin.x + 240, origin.y + y}));
        focused = driver::RunUntil([&] { return driver::FocusedFieldName(view) == "dn"; }, 300ms);
    }
    ASSERT_TRUE(focused);
    // Selects the whole field, so the typed name replaces the old one and is not added to it.
    ASSERT_TRUE(driver::TypeWithControl('a'));
    ASSERT_TRUE(driver::TypeText("Alice Renamed"));
    // Keystrokes reach the page with a delay; pressing Ok before the value is complete could save
    // part of the name.
    ASSERT_TRUE(
        driver::RunUntil([&] { return driver::FocusedFieldValue(view) == "Alice Renamed"; }, 5s));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("prefs_PROFILE_typed.png").string()));

    // Ok, the first of the two buttons bottom right, at the window's foot below the six tabs.
    const platform::Rect page = driver::Allocation(view);
    // Measured from the far edges: a 600 by 500 page at 100, 50 is clicked at 557, 516.
    ASSERT_TRUE(driver::Click({origin.x + page.Width() - 143, origin.y + page.Height() - 34}));
    ASSERT_TRUE(driver::RunUntil([&] { return !windows.IsScreenOpen("PREFS"); }, 20s));
    // Read without a wait: once the window has closed, the profile has to hold the new name
    // already.
    EXPECT_EQ(core.OwnProfile().display_name, "Alice Renamed");
    ASSERT_TRUE(driver::RunUntil(
        [&] { return band.PageText().find("<h3>Alice Renamed</h3>") != std::string::npos; }, 10s));
    EXPECT_TRUE(bob.ContactBecomes(
        "alice", [](const ContactRecord& alice) { return alice.display_name == "Alice Renamed"; },
        10s));
    // Asked with bob's own session, so this shows what the service gives a contact, apart from
    // what reached his copy directly.
    const std::string at_service =
        service.Post("get_contact", FormBody()
                                        .Add("sid", bob.core.OwnProfile().sid)
                                        .Add("aid", bob.core.OwnProfile().aid)
                                        .Add("contact", "alice")
                                        .Text());
    EXPECT_NE(at_service.find("Alice Renamed"), std::string::npos) << at_service;
}

}  // namespace
}  // namespace torvex
