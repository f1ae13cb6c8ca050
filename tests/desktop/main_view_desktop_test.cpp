// The program's contact list in a real window: alice signs in through the form against the local
// service, as a user would, and sees bob in her list.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "presence/ui/main_view_screen.h"
#include "shell/base_frame.h"
#include "shell/main_frame.h"
#include "shell/template_store.h"
#include "shell/window_manager.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/presence/fake_main_view_core.h"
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

// Gives the keyboard to this process's window that shows the view, as a window manager gives it
// to a window it shows; false when none is shown there.
bool GiveKeyboardTo(platform::ChildWindow& view) {
    const std::optional<platform::ScreenPoint> origin = driver::ScreenOrigin(view);
    for (const driver::ShownWindow& window : driver::ShownWindowsOfProcess(getpid())) {
        if (origin && !window.override_redirect && window.area.Contains(origin->x, origin->y)) {
            return driver::FocusWindow(window.id);
        }
    }
    return false;
}

// The program's settings pointing at the service, alice's copy on host 11.
void WriteConfig(const std::filesystem::path& config, const test::LocalServiceProcess& service) {
    std::ofstream(config) << "service_address = " << service.BaseUrl()
                          << "/\nstun_server = " << service.Address(1)
                          << "\nrelay_server = " << service.Address(1)
                          << "\nlocal_address = " << service.Address(11) << "\n";
}

// The program on the screen, from its sign-in form to alice's contact list.
class SignedInProgram {
public:
    explicit SignedInProgram(const test::LocalServiceProcess& service)
        : config_env_("TORVEX_CONFIG", (folder_.Path() / "torvex.conf").c_str()),
          environment_(ui_, core_, folder_.Path() / "instance.lock") {
        WriteConfig(folder_.Path() / "torvex.conf", service);
        core_.real_nat_detection = true;
        core_.real_peer_agent = true;
        // The program reads its settings as it is made.
        app_ = std::make_unique<App>(environment_);
    }

    // Shows the form, keeps its picture, and signs alice in through it as a user does.
    void SignInThroughTheForm() {
        ASSERT_TRUE(app_->InitInstance());
        main_window = app_->GetMainWindow();
        ASSERT_NE(main_window, nullptr);
        main_window->ActivateFrame(true);
        view = main_window->GetPaneView(2);
        screen = dynamic_cast<MainViewScreen*>(view->GetScreen());
        ASSERT_NE(screen, nullptr);
        html = &static_cast<platform::WebHtmlView&>(view->HtmlControl());
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return Shows("name=\"signin\"") && html->PageReady() &&
                       driver::ScreenOrigin(*view).has_value();
            },
            20s));
        origin_ = *driver::ScreenOrigin(*view);
        ASSERT_TRUE(driver::RunUntil([&] { return Painted(); }, 10s));
        // The name field has the keyboard as the page shows: the login is typed at once, into the
        // window that a window manager gives the keyboard.
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return driver::HasKeyboardFocus(*html) && driver::FocusedFieldName(*html) == "name";
            },
            10s));
        driver::RunFor(1s);
        EXPECT_TRUE(
            driver::SaveWindowPicture(*view, test::ArtifactPath("contact_list_sign_in.png")));
        ASSERT_TRUE(GiveKeyboardTo(*view));
        ASSERT_TRUE(TypeIntoFocused("alice"));
        const std::optional<int> password_y = FocusField("password", 60);
        ASSERT_TRUE(password_y);
        ASSERT_TRUE(TypeIntoFocused("secret1"));
        driver::Settle();
        // The Sign In button is the next thing below the password.
        for (int y = *password_y + 18;
             y < *password_y + 90 && screen->PageMode() == MAINPAGE_SIGNIN; y += 6) {
            ASSERT_TRUE(driver::Click(At(y)));
            driver::RunUntil([&] { return screen->PageMode() != MAINPAGE_SIGNIN; }, 300ms);
        }
        ASSERT_NE(screen->PageMode(), MAINPAGE_SIGNIN);

        ASSERT_TRUE(driver::RunUntil(
            [&] { return screen->PageMode() == MAINPAGE_CONTACTS && html->PageReady(); }, 30s));
        ASSERT_TRUE(driver::RunUntil([&] { return main_window->SignInState() == 2; }, 10s));
    }

    bool Shows(const char* text) const {
        return screen->PageText().find(text) != std::string::npos;
    }
    // The page's own background, light blue at the top, is on the screen.
    bool Painted() const {
        const std::optional<uint32_t> pixel =
            driver::PixelAt(platform::ScreenPoint{origin_.x + 3, origin_.y + 3});
        return pixel && *pixel != 0xFFFFFF && (*pixel & 0xFF) > 0xC0;
    }
    // A point down the middle of the page.
    platform::ScreenPoint At(int y) const {
        return {origin_.x + driver::Allocation(*view).Width() / 2, origin_.y + y};
    }
    void KeepPicture(const char* name) {
        ASSERT_TRUE(driver::RunUntil([&] { return Painted(); }, 10s));
        driver::RunFor(1s);
        EXPECT_TRUE(driver::SaveWindowPicture(*view, test::ArtifactPath(name)));
    }
    AppCore& Core() { return *app_->GetCore(); }

    void Exit() {
        main_window->Exit();
        // The sign-out request waits for its answer, at most the main window's own bound.
        driver::RunUntil([&] { return main_window->Window() == nullptr; }, 30s);
        EXPECT_EQ(app_->ExitInstance(), 0);
    }

    MainFrame* main_window = nullptr;
    BaseView* view = nullptr;
    MainViewScreen* screen = nullptr;
    platform::WebHtmlView* html = nullptr;

private:
    // Down the form, a click at a time, until the field has the focus.
    std::optional<int> FocusField(const std::string& name, int from) {
        for (int y = from; y < 400; y += 6) {
            if (!driver::Click(At(y))) {
                return std::nullopt;
            }
            if (driver::RunUntil([&] { return driver::FocusedFieldName(*html) == name; }, 300ms)) {
                return y;
            }
        }
        return std::nullopt;
    }
    // Typed over whatever the field holds, again when a key went astray on a busy machine.
    bool TypeIntoFocused(const std::string& text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!driver::TypeWithControl('a') || !driver::TypeText(text)) {
                return false;
            }
            if (driver::RunUntil([&] { return driver::FocusedFieldValue(*html) == text; }, 2s)) {
                return true;
            }
        }
        return false;
    }

    testing::TempFolder folder_;
    testing::ScopedEnv config_env_;
    test::FakeCoreEnvironment core_;
    platform::DesktopUiPlatform ui_;
    ContactListEnvironment environment_;
    std::unique_ptr<App> app_;
    platform::ScreenPoint origin_{};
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

    SignedInProgram program(service);
    ASSERT_NO_FATAL_FAILURE(program.SignInThroughTheForm());
    // Bob's copy signed in before her, so he is listed with his presence; he counts as online
    // once his copy answers her sign-in notice, which is the peers' own exchange.
    EXPECT_TRUE(program.Shows("href=\"CT:")) << program.screen->PageText();
    EXPECT_TRUE(program.Shows("Bob Baker"));
    EXPECT_TRUE(program.Shows("Friends"));
    ASSERT_NO_FATAL_FAILURE(program.KeepPicture("contact_list_signed_in.png"));
    // Resting on bob's row shows his card.
    ASSERT_TRUE(driver::MovePointer(program.At(55)));
    driver::RunFor(2s);
    EXPECT_TRUE(
        driver::SaveWindowPicture(*program.view, test::ArtifactPath("contact_list_card.png")));
    program.Exit();
}

// Bob's copy signs in after alice: his sign-in notice alone turns him online in her list.
TEST(MainViewDesktopTest, BobSigningInLaterShowsOnlineInAlicesList) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the contact list needs one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    service.AddAccount("alice", "secret1", "Alice", "Able");
    service.AddAccount("bob", "secret2", "Bob", "Baker");
    ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    test::ProgramCopy bob(service, 12);

    SignedInProgram program(service);
    ASSERT_NO_FATAL_FAILURE(program.SignInThroughTheForm());
    ASSERT_TRUE(program.Shows("Bob Baker")) << program.screen->PageText();
    EXPECT_FALSE(program.Shows("STATE_ONLINE.BMP"));

    bob.core.SignIn("bob", "secret2", false);
    ASSERT_TRUE(driver::RunUntil([&] { return !bob.Reports().empty(); }, 30s));
    ASSERT_EQ(bob.Reports().front()[0], 1);
    // What his contact list does once it hears of the sign-in.
    bob.core.NotifyPeersOfSignIn(1);
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::unique_ptr<ContactRecord> seen = program.Core().CopyContactByLogin("bob");
            return seen && seen->presence == 1 && seen->reachability == 0 &&
                   program.Shows("STATE_ONLINE.BMP") && program.html->PageReady();
        },
        10s))
        << program.screen->PageText();
    ASSERT_NO_FATAL_FAILURE(program.KeepPicture("contact_list_bob_online.png"));
    program.Exit();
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

    // Each small form that opens below the list has the keyboard in its first field: what is
    // typed at once goes there. (Each field's name differs from the one before it, so that the
    // page before, still shown for a moment, is never taken for the new one.)
    const struct {
        const char* event;
        const char* form;
        const char* field;
    } forms[] = {{"ACTIONADDGROUP", "addgroup", "group"},
                 {"LIVETRAFFIC", "livetraffic", "zip"},
                 {"ACTIONCHANGEPASWD", "changepwd", "old"},
                 {"WEATHERFORECAST", "weatherforecast", "zip"},
                 {"ACTIONADDCONTACT", "addcontact", "did"}};
    ASSERT_TRUE(GiveKeyboardTo(view));
    for (const auto& form : forms) {
        SCOPED_TRACE(form.event);
        screen.OnEvent(form.event, 0, 0, none);
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return screen.PageText().find(std::string("name=\"") + form.form + "\"") !=
                           std::string::npos &&
                       html.PageReady() && driver::HasKeyboardFocus(html) &&
                       driver::FocusedFieldName(html) == form.field;
            },
            20s))
            << driver::FocusedFieldName(html).value_or("(none)");
        ASSERT_TRUE(driver::TypeText("12"));
        EXPECT_TRUE(driver::RunUntil([&] { return driver::FocusedFieldValue(html) == "12"; }, 5s));
    }
}

}  // namespace
}  // namespace torvex
