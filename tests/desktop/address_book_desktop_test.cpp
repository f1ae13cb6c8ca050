#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/screen_cores/address_book_screen_core.h"
#include "core/foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/ui_driver.h"
#include "platform/desktop/web_html_view.h"
#include "platform/headless/headless_skin.h"
#include "services/ui/address_book_screen.h"
#include "shell/base_frame.h"
#include "shell/template_store.h"
#include "shell/window_manager.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = platform::ui_driver;

constexpr uint32_t kHeaderBlue = 0x3A5FA8;

// The address book in a real frame over a core signed in as alice, whose contact
// is bob, at the local service.
class AddressBookDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the screens need one (run under xvfb-run)";
        }
        LoadStrings();
        templates.LoadTemplates();
        ASSERT_TRUE(service.Start());
        service.AddAccount("alice", "secret1", "Alice", "Able");
        service.AddAccount("bob", "secret2", "Bob", "Baker");
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        alice = std::make_unique<test::ProgramCopy>(service, 11);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
    }

    void TearDown() override { frame.reset(); }

    // Shows the screen in a frame of its own; the view it is shown in.
    BaseView& Show(std::unique_ptr<Screen> screen, const char* title) {
        frame = std::make_unique<BaseFrame>(context);
        frame->SetName(title);
        EXPECT_TRUE(frame->LoadFrame());
        BaseView& view = *frame->GetActiveView();
        view.SetScreen(std::move(screen));
        frame->Window()->SetTitle(title);
        view.OnInitialUpdate();
        frame->Window()->Show();
        return view;
    }

    // Waits until the page holds the text, is laid out and its header is painted.
    bool Painted(BaseView& view, const Screen& screen, const std::string& text) {
        auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
        const bool ready = Expect([&] {
            const std::optional<platform::ScreenPoint> origin = driver::ScreenOrigin(view);
            return screen.PageText().find(text) != std::string::npos && html.PageReady() &&
                   origin && driver::PixelAt({origin->x + 5, origin->y + 5}) == kHeaderBlue;
        });
        driver::Settle();
        return ready;
    }

    platform::ScreenPoint At(BaseView& view, int x, int y) {
        const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
        return {origin.x + x, origin.y + y};
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    test::LocalServiceProcess service;
    std::unique_ptr<test::ProgramCopy> alice;
    TemplateStore templates;
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    platform::HeadlessSkin skin;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    std::unique_ptr<BaseFrame> frame;
};

TEST_F(AddressBookDesktopTest, TheEmptyBookOpensItsFormFromTheHeader) {
    WindowManager manager(loop, toolkit, alice->core, skin);
    AddressBookScreenCore view_of_core(alice->core, manager, toolkit);
    auto made = std::make_unique<AddressBookScreen>(
        view_of_core,
        [this](std::string_view name, std::string& out) { templates.GetTemplate(name, out); });
    AddressBookScreen& screen = *made;
    BaseView& view = Show(std::move(made), "Address Book");
    ASSERT_TRUE(Painted(view, screen, "Contact Details for"));
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("address_book_empty.png").string()));

    // The header's "Add a Contact".
    ASSERT_TRUE(driver::Click(At(view, 430, 22)));
    ASSERT_TRUE(Expect([&] { return screen.CurrentMode() == AddressBookScreen::Mode::kAdd; }));
    ASSERT_TRUE(Painted(view, screen, "name=\"F\""));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("address_book_add.png").string()));
    // TODO(scaffold): issue 72: typing the entry, submitting it and seeing it after a new
    // sign-in in this window; the run hangs after the form's submission and is not found yet.
}

}  // namespace
}  // namespace torvex
