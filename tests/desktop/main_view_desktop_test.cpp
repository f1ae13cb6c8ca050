// The program's contact list in a real window: alice signs in through the form against the local
// service, as a user would, and sees bob in her list.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/ui_driver.h"
#include "platform/desktop/web_html_view.h"
#include "presence/ui/main_view_screen.h"
#include "shell/app.h"
#include "shell/base_frame.h"
#include "shell/main_frame.h"
#include "shell/template_store.h"
#include "shell/window_manager.h"
#include "tests/local_service/local_service_process.h"
#include "tests/presence/fake_main_view_core.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = platform::ui_driver;

// The program with its own contact list; the top band and the network tabs are stood in for.
class ContactListEnvironment : public AppEnvironment {
public:
    ContactListEnvironment(platform::UiPlatform& ui, test::FakeCoreEnvironment& core,
                           std::filesystem::path lock)
        : AppEnvironment(ui, core), lock_(std::move(lock)) {}

    std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core) override {
        auto manager = AppEnvironment::MakeWindowManager(core);
        manager->Screens().RegisterFactory("MAINTOP", [] {
            return std::make_unique<test::RecordingScreen>(
                "<html><body style=\"margin:0;background:#3a5fa8\"></body></html>");
        });
        manager->Screens().RegisterFactory(
            "IMTABS", [] { return std::make_unique<test::RecordingScreen>("<html></html>"); });
        return manager;
    }
    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        return platform::InstanceLock::Acquire(lock_);
    }

private:
    std::filesystem::path lock_;
};

TEST(MainViewDesktopTest, AliceSignsInThroughTheFormAndSeesHerContacts) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the contact list needs one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    service.AddAccount("alice", "secret1", "Alice", "Able");
    service.AddAccount("bob", "secret2", "Bob", "Baker");
    ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    // Bob's copy signed in first.
    ASSERT_NE(service.Post("signin", test::SignInBody("bob", "secret2", service.Address(12), 51002))
                  .find("<SID>"),
              std::string::npos);

    testing::TempFolder folder;
    const std::filesystem::path config = folder.Path() / "torvex.conf";
    std::ofstream(config) << "service_address = " << service.BaseUrl()
                          << "/\nstun_server = " << service.Address(1)
                          << "\nrelay_server = " << service.Address(1)
                          << "\nlocal_address = " << service.Address(11) << "\n";
    testing::ScopedEnv config_env("TORVEX_CONFIG", config.c_str());
    test::FakeCoreEnvironment core;
    core.real_nat_detection = true;
    core.real_peer_agent = true;
    platform::DesktopUiPlatform ui;
    ContactListEnvironment environment(ui, core, folder.Path() / "instance.lock");
    App app(environment);
    ASSERT_TRUE(app.InitInstance());
    MainFrame* main_window = app.GetMainWindow();
    ASSERT_NE(main_window, nullptr);
    main_window->ActivateFrame(true);
    BaseView& view = *main_window->GetPaneView(2);
    auto* screen = dynamic_cast<MainViewScreen*>(view.GetScreen());
    ASSERT_NE(screen, nullptr);
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    const auto shows = [&](const char* text) {
        return screen->PageText().find(text) != std::string::npos;
    };
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return shows("name=\"signin\"") && html.PageReady() &&
                   driver::ScreenOrigin(view).has_value();
        },
        20s));
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    // The page's own background, light blue at the top, is on the screen.
    const auto painted = [&] {
        const std::optional<uint32_t> pixel =
            driver::PixelAt(platform::ScreenPoint{origin.x + 3, origin.y + 3});
        return pixel && *pixel != 0xFFFFFF && (*pixel & 0xFF) > 0xC0;
    };
    ASSERT_TRUE(driver::RunUntil([&] { return painted(); }, 10s));
    driver::RunFor(1s);
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("contact_list_sign_in.png")));

    const int middle = driver::Allocation(view).Width() / 2;
    const auto at = [&](int y) { return platform::ScreenPoint{origin.x + middle, origin.y + y}; };
    // Down the form, a click at a time, until the field has the focus.
    const auto focus_field = [&](const std::string& name, int from) -> std::optional<int> {
        for (int y = from; y < 400; y += 6) {
            if (!driver::Click(at(y))) {
                return std::nullopt;
            }
            if (driver::RunUntil([&] { return driver::FocusedFieldName(html) == name; }, 300ms)) {
                return y;
            }
        }
        return std::nullopt;
    };
    // Typed over whatever the field holds, again when a key went astray on a busy machine.
    const auto type_into_focused = [&](const std::string& text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!driver::TypeWithControl('a') || !driver::TypeText(text)) {
                return false;
            }
            if (driver::RunUntil([&] { return driver::FocusedFieldValue(html) == text; }, 2s)) {
                return true;
            }
        }
        return false;
    };
    const std::optional<int> name_y = focus_field("name", 60);
    ASSERT_TRUE(name_y);
    ASSERT_TRUE(type_into_focused("alice"));
    const std::optional<int> password_y = focus_field("password", *name_y + 12);
    ASSERT_TRUE(password_y);
    ASSERT_TRUE(type_into_focused("secret1"));
    driver::Settle();
    // The Sign In button is the next thing below the password.
    for (int y = *password_y + 18; y < *password_y + 90 && screen->PageMode() == MAINPAGE_SIGNIN;
         y += 6) {
        ASSERT_TRUE(driver::Click(at(y)));
        driver::RunUntil([&] { return screen->PageMode() != MAINPAGE_SIGNIN; }, 300ms);
    }
    ASSERT_NE(screen->PageMode(), MAINPAGE_SIGNIN);

    ASSERT_TRUE(driver::RunUntil(
        [&] { return screen->PageMode() == MAINPAGE_CONTACTS && html.PageReady(); }, 30s));
    ASSERT_TRUE(driver::RunUntil([&] { return main_window->SignInState() == 2; }, 10s));
    // Bob's copy signed in before her, so he is listed with his presence; he counts as online
    // once his copy answers her sign-in notice, which is the peers' own exchange.
    EXPECT_TRUE(shows("href=\"CT:")) << screen->PageText();
    EXPECT_TRUE(shows("Bob Baker"));
    EXPECT_TRUE(shows("Friends"));
    ASSERT_TRUE(driver::RunUntil([&] { return painted(); }, 10s));
    driver::RunFor(1s);
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("contact_list_signed_in.png")));
    // Resting on bob's row shows his card.
    ASSERT_TRUE(driver::MovePointer(at(55)));
    driver::RunFor(2s);
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("contact_list_card.png")));

    main_window->Exit();
    // The sign-out request waits for its answer, at most the main window's own bound.
    driver::RunUntil([&] { return main_window->Window() == nullptr; }, 30s);
    EXPECT_EQ(app.ExitInstance(), 0);
}

// Every state of a contact, both kinds of invitation, the quick-dial box and a form, from a
// fixture store, in a real frame: the pictures load and the page is styled.
TEST(MainViewDesktopTest, EveryStateInvitationAndAFormShowInARealFrame) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the contact list needs one (run under xvfb-run)";
    }
    LoadStrings();
    TemplateStore templates;
    templates.LoadTemplates();
    test::FakeMainViewCore core;
    core.telephone = true;
    core.AddRequest(core.store.received_requests, "R1", "carol");
    core.AddGroupRecord("G1", "Friends");
    core.AddGroupRecord("G2", "Work");
    core.AddContactRecord("C1", "G1", "Bob", 1);
    core.AddContactRecord("C2", "G1", "Dave", 2);
    core.AddContactRecord("C3", "G1", "Eve", 3);
    core.AddContactRecord("C4", "G1", "Frank", 0);
    core.AddContactRecord("C5", "G1", "Mallory", 1).blocked = 1;
    core.AddContactRecord("C6", "G2", "Trent", 1).reachability = 1;
    core.AddRequest(core.store.sent_requests, "S1", "grace");
    auto made = std::make_unique<MainViewScreen>(
        core, [&templates](std::string_view name, std::string& out) {
            templates.GetTemplate(name, out);
        });
    MainViewScreen& screen = *made;
    // The width of the main window's contact pane.
    screen.SetFrameSize(336, 760);

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    BaseFrame frame(context);
    frame.SetName("MAINVIEW");
    ASSERT_TRUE(frame.LoadFrame());
    BaseView& view = *frame.GetActiveView();
    view.SetScreen(std::move(made));
    view.OnInitialUpdate();
    frame.Window()->Show();
    platform::Payload none;
    screen.OnEvent("LOGINCOMPLETE", 0, 1, none);
    screen.OnEvent("ACTIONADDCONTACT", 0, 0, none);

    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return screen.PageText().find("name=\"addcontact\"") != std::string::npos &&
                   html.PageReady() && driver::ScreenOrigin(view).has_value();
        },
        20s));
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::optional<uint32_t> pixel =
                driver::PixelAt(platform::ScreenPoint{origin.x + 3, origin.y + 3});
            return pixel && *pixel != 0xFFFFFF;
        },
        10s));
    driver::RunFor(1s);
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("contact_list_states.png")));
    EXPECT_EQ(screen.FormMode(), MAINFORM_ADD_CONTACT);
}

}  // namespace
}  // namespace torvex
