// Another IM network in a real window: alice, signed in to the program, picks the Yahoo tab, signs
// in there through its form, and the tests' plug-in's contacts show in the network's list; the
// network's Search button opens the search window, which shows the users the plug-in finds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/screen_cores/im_display_screen_core.h"
#include "im/im_network_slot.h"
#include "im/ui/im_display_screen.h"
#include "im/ui/im_search_screen.h"
#include "im/ui/im_tabs_screen.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/web_html_view.h"
#include "presence/ui/main_view_screen.h"
#include "shell/main_frame.h"
#include "shell/program_templates.h"
#include "shell/window_manager.h"
#include "tests/local_service/local_service_process.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The program with its own panes but the top band, which is stood in for.
class NetworkEnvironment : public AppEnvironment {
public:
    NetworkEnvironment(platform::UiPlatform& ui, test::FakeCoreEnvironment& core,
                       std::filesystem::path lock)
        : AppEnvironment(ui, core), ui_(ui), lock_(std::move(lock)) {}

    std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core) override {
        auto manager = AppEnvironment::MakeWindowManager(core);
        manager->Screens().RegisterFactory("MAINTOP", [] {
            return std::make_unique<test::RecordingScreen>(
                "<html><body style=\"margin:0;background:#3a5fa8\"></body></html>");
        });
        // The program's search window, kept at hand.
        search_core_ =
            std::make_unique<ImDisplayScreenCore>(core, *manager, ui_.Toolkit().GetPopupMenu());
        manager->Screens().RegisterFactory("IMSRCH", [this] {
            auto screen = std::make_unique<ImSearchScreen>(*search_core_, &GetProgramTemplate);
            search = screen.get();
            return screen;
        });
        return manager;
    }

    ImSearchScreen* search = nullptr;
    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        return platform::InstanceLock::Acquire(lock_);
    }

private:
    platform::UiPlatform& ui_;
    std::filesystem::path lock_;
    std::unique_ptr<ImDisplayScreenCore> search_core_;
};

bool PageReady(BaseView& view) {
    return static_cast<platform::WebHtmlView&>(view.HtmlControl()).PageReady() &&
           driver::ScreenOrigin(view).has_value();
}

bool Shows(BaseView& view, const std::string& text) {
    return view.GetScreen() != nullptr &&
           view.GetScreen()->PageText().find(text) != std::string::npos;
}

// Down the page, a click at a time, until the field has the focus.
bool ClickIntoField(BaseView& view, const std::string& name, int from) {
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    const int x = origin.x + driver::Allocation(view).Width() / 2;
    for (int y = from; y < 400; y += 6) {
        if (!driver::Click({x, origin.y + y})) {
            return false;
        }
        if (driver::RunUntil([&] { return driver::FocusedFieldName(view) == name; }, 300ms)) {
            return true;
        }
    }
    return false;
}

// The text typed into the field that has the focus, in place of what it held.
bool TypeIntoFocused(BaseView& view, const std::string& text) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!driver::TypeWithControl('a') || !driver::TypeText(text)) {
            return false;
        }
        if (driver::RunUntil([&] { return driver::FocusedFieldValue(view) == text; }, 2s)) {
            return true;
        }
    }
    return false;
}

TEST(ImNetworkDesktopTest, SigningInToANetworkShowsItsContactList) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the network screens need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    service.AddAccount("alice", "secret1", "Alice", "Able");

    testing::TempFolder folder;
    testing::ScopedEnv config_env("TORVEX_CONFIG", (folder.Path() / "torvex.conf").c_str());
    std::ofstream(folder.Path() / "torvex.conf")
        << "service_address = " << service.BaseUrl() << "/\nstun_server = " << service.Address(1)
        << "\nrelay_server = " << service.Address(1) << "\nlocal_address = " << service.Address(11)
        << "\n";
    test::FakeCoreEnvironment core;
    core.real_nat_detection = true;
    core.real_peer_agent = true;
    // The program loads the plug-ins it finds in its folder: here the tests' own.
    std::filesystem::create_directory(core.folder() / "plugins");
    for (const char* plugin : {"qY.so", "qM.so", "qG.so", "qA.so"}) {
        std::filesystem::create_symlink(std::filesystem::path(TORVEX_TEST_PLUGIN_DIR) / plugin,
                                        core.folder() / "plugins" / plugin);
    }
    platform::DesktopUiPlatform ui;
    NetworkEnvironment environment(ui, core, folder.Path() / "instance.lock");
    App app(environment);
    ASSERT_TRUE(app.InitInstance());
    MainFrame* main_window = app.GetMainWindow();
    ASSERT_NE(main_window, nullptr);
    main_window->ActivateFrame(true);
    BaseView& tabs = *main_window->GetPaneView(1);
    BaseView& pane = *main_window->GetPaneView(2);

    // Alice signs in to the program; the tabs appear, every network signed out.
    auto* contacts = dynamic_cast<MainViewScreen*>(pane.GetScreen());
    ASSERT_NE(contacts, nullptr);
    ASSERT_TRUE(driver::RunUntil([&] { return PageReady(pane); }, 20s));
    contacts->OnSubmit({{"name", "alice"}, {"password", "secret1"}});
    ASSERT_TRUE(driver::RunUntil([&] { return main_window->SignInState() == 2; }, 30s));
    // What the top band, stood in for here, does once the sign-in is done.
    app.GetWindowManager()->ShowTabsPane();
    ASSERT_TRUE(driver::RunUntil(
        [&] { return Shows(tabs, "/IM/YUI.png") && PageReady(tabs) && PageReady(pane); }, 20s))
        << tabs.GetScreen()->PageText();
    driver::Settle();

    // The Yahoo tab, third from the top, shows the network's sign-in form.
    const platform::ScreenPoint tabs_origin = *driver::ScreenOrigin(tabs);
    ASSERT_TRUE(driver::Click({tabs_origin.x + 20, tabs_origin.y + 6 + 2 * 44 + 22}));
    ImDisplayScreen* yahoo = nullptr;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            yahoo = dynamic_cast<ImDisplayScreen*>(pane.GetScreen());
            return yahoo != nullptr && Shows(pane, "name=\"signin\"") && PageReady(pane);
        },
        10s));
    EXPECT_EQ(yahoo->NetworkType(), 1);
    ASSERT_TRUE(driver::RunUntil([&] { return Shows(tabs, "/IM/YSI.png"); }, 10s));
    // Off the tab, so that its title does not cover the band in the picture.
    ASSERT_TRUE(driver::MovePointer({tabs_origin.x + 200, tabs_origin.y + 500}));
    driver::RunFor(1s);
    EXPECT_TRUE(driver::SaveWindowPicture(pane, test::ArtifactPath("im_network_sign_in.png")));

    // The form gives its name field the keyboard as it shows: the name is typed at once.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return driver::HasKeyboardFocus(pane) && driver::FocusedFieldName(pane) == "name"; },
        10s));
    ASSERT_TRUE(TypeIntoFocused(pane, "alice.y"));
    ASSERT_TRUE(ClickIntoField(pane, "password", 60));
    ASSERT_TRUE(TypeIntoFocused(pane, "pw"));
    ASSERT_TRUE(driver::TypeText("\r"));

    // The plug-in signs in and reports its group and two contacts.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return Shows(pane, "href=\"CT:ann|g1\"") && Shows(pane, "href=\"CT:bob|g1\"") &&
                   Shows(tabs, "/IM/YSA.png") && PageReady(pane) && PageReady(tabs);
        },
        20s))
        << pane.GetScreen()->PageText();
    EXPECT_TRUE(Shows(pane, "alice.y"));
    EXPECT_TRUE(Shows(pane, "Friends"));
    driver::RunFor(1s);
    EXPECT_TRUE(driver::SaveWindowPicture(pane, test::ArtifactPath("im_network_contact_list.png")));
    EXPECT_TRUE(driver::SaveWindowPicture(tabs, test::ArtifactPath("im_network_tabs.png")));

    // Yahoo's contact list offers its Search button.
    ASSERT_TRUE(Shows(pane, "href=\"SEARCH\""));

    // The own network's tab brings the own contact list back; Yahoo stays signed in.
    ASSERT_TRUE(driver::Click({tabs_origin.x + 20, tabs_origin.y + 6 + 22}));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return pane.GetScreen() == contacts && Shows(tabs, "/IM/YUA.png"); }, 10s));

    // The tests' Yahoo plug-in searches: its screen's Search button opens the search window on
    // Yahoo, the only network signed in, so the only one that is not grayed. The window opens
    // after the tabs are done with, as it may lie over them.
    ASSERT_TRUE(yahoo->OnLink("SEARCH"));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return environment.search != nullptr && environment.search->GetHostWindow(); }, 10s));
    ImSearchScreen& search = *environment.search;
    auto& search_view = static_cast<BaseView&>(*search.GetHostWindow());
    ASSERT_TRUE(driver::RunUntil([&] { return PageReady(search_view); }, 10s));
    EXPECT_TRUE(Shows(search_view, "<option value=\"1\" selected>Yahoo</option>"))
        << search.PageText();
    EXPECT_TRUE(Shows(search_view, "<option value=\"2\" disabled>MSN</option>"));
    search.OnSubmit({{"network", "1"}, {"words", "an"}});
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return !search.IsSearching() && Shows(search_view, "ann (found)") &&
                   PageReady(search_view);
        },
        20s))
        << search.PageText();
    EXPECT_FALSE(Shows(search_view, "bob (found)"));
    driver::RunFor(1s);
    EXPECT_TRUE(
        driver::SaveWindowPicture(search_view, test::ArtifactPath("im_network_search.png")));

    main_window->Exit();
    driver::RunUntil([&] { return main_window->Window() == nullptr; }, 30s);
    EXPECT_EQ(app.ExitInstance(), 0);
}

}  // namespace
}  // namespace torvex
