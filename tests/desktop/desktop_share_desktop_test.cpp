// The desktop share's request screens in real frames, over two cores signed in at the local
// service: alice waits for bob's answer in "DSWAIT", bob sees her request in "DSIN" and accepts it
// with the pointer, and both cores start the share.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/screen_cores/desktop_share_screens_core.h"
#include "core/app_core.h"
#include "deskshare/ui/desktop_share_screens.h"
#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "platform/headless/memory_desktop.h"
#include "shell/base_frame.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"
#include "tests/transfer/signed_in_pair.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The pages' primary button.
constexpr uint32_t kPrimaryBlue = 0x3A5FA8;

// Runs events for up to a minute until the copy's reports include one of this type, which is the
// third value of a report. Where it stands in the list does not matter, so two calls in a row say
// nothing about which report came first.
bool Reported(test::ProgramCopy& copy, int32_t type) {
    return driver::RunUntil(
        [&] {
            const auto reports = copy.Reports();
            return std::any_of(reports.begin(), reports.end(),
                               [type](const auto& r) { return r[2] == type; });
        },
        60s);
}

// Holds two signed-in cores and one frame at a time. Show puts a screen into that frame, and
// PrimaryButton finds the place to click by its colour.
class DesktopShareDesktopTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the request screens need one (run under xvfb-run)";
        }
        LoadStrings();
        // alice and bob are empty until the pair has started, so this has to come before the first
        // use of either.
        ASSERT_TRUE(pair.Start());
        // What alice shares is a picture of 64 by 48 held in memory, so the test does not depend
        // on what the real display shows.
        alice->env.UseSharedDesktop([] {
            return std::make_unique<platform::MemoryDesktop>(
                platform::MemoryDesktop::TrueColourLayout(64, 48));
        });
    }

    // Closes the window while the cores and the base fixture's templates still exist.
    void TearDown() override { frame.reset(); }

    // Shows the screen in a frame of its own; its view once the page is painted, else null.
    BaseView* Show(std::unique_ptr<Screen> screen, const char* key) {
        // Replaces the frame of an earlier call, so a view or screen obtained from that call must
        // not be used any more.
        frame = std::make_unique<BaseFrame>(context);
        frame->SetName(key);
        if (!frame->LoadFrame()) {
            return nullptr;
        }
        BaseView& view = *frame->GetActiveView();
        view.SetScreen(std::move(screen));
        frame->Window()->SetTitle("Desktop Sharing");
        view.OnInitialUpdate();
        frame->Window()->Show();
        auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
        // A ready page may still be unpainted; the button's colour on the screen shows that the
        // drawing has happened too.
        const bool painted = driver::RunUntil(
            [&] { return html.PageReady() && PrimaryButton(view).has_value(); }, 60s);
        driver::Settle();
        return painted ? &view : nullptr;
    }

    static std::optional<platform::ScreenPoint> PrimaryButton(BaseView& view) {
        const std::optional<platform::ScreenPoint> origin = driver::ScreenOrigin(view);
        if (!origin) {
            return std::nullopt;
        }
        // The allocation supplies just the size, and the place comes from the screen origin: an
        // origin of (100, 50) with a view of 420 by 260 searches from (100, 50) to (520, 310).
        const platform::Rect size = driver::Allocation(view);
        return driver::FindColour({origin->x, origin->y, origin->x + size.right - size.left,
                                   origin->y + size.bottom - size.top},
                                  kPrimaryBlue, 6);
    }

    test::SignedInPair pair;
    // Short names bound to the pair's own members, which is why the pair is declared above them.
    std::optional<test::ProgramCopy>& alice = pair.alice;
    std::optional<test::ProgramCopy>& bob = pair.bob;

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    std::unique_ptr<BaseFrame> frame;
};

TEST_F(DesktopShareDesktopTest, AliceWaitsAndBobAcceptsHerRequestWithThePointer) {
    alice->core.RequestDesktopShare(pair.BobAtAlice(), 2, 1);
    // The request has to travel through the service first; bob's screen is shown once his core has
    // reported it.
    ASSERT_TRUE(Reported(*bob, 107));

    DesktopShareScreensCore alice_view(alice->core);
    auto waiting = std::make_unique<DsWaitScreen>(alice_view, Templates());
    // Ownership passes to the view in the next step. The reference serves until the second Show
    // replaces the frame, and it is last read before that.
    const DsWaitScreen& wait_screen = *waiting;
    ASSERT_NE(Show(std::move(waiting), "DSWAIT"), nullptr);
    EXPECT_NE(wait_screen.PageText().find("Waiting for Bob Baker"), std::string::npos);
    EXPECT_TRUE(driver::SaveWindowPicture(
        *frame->GetActiveView(), test::ArtifactPath("desktop_share_waiting.png").string()));

    DesktopShareScreensCore bob_view(bob->core);
    auto request = std::make_unique<DsInScreen>(bob_view, Templates());
    const DsInScreen& in_screen = *request;
    BaseView* view = Show(std::move(request), "DSIN");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(in_screen.PageText().find("Alice Able wants to show you their desktop"),
              std::string::npos);
    EXPECT_TRUE(
        driver::SaveWindowPicture(*view, test::ArtifactPath("desktop_share_request.png").string()));

    // Searched for again because Show returns the view and not the place it found.
    const std::optional<platform::ScreenPoint> accept = PrimaryButton(*view);
    ASSERT_TRUE(accept);
    // Bob's acceptance starts alice's side, whose user is told that her desktop is shared.
    ASSERT_TRUE(driver::Click({accept->x + 6, accept->y + 6}));
    EXPECT_TRUE(Reported(*alice, 112));
    EXPECT_TRUE(Reported(*alice, 111));
    EXPECT_TRUE(bob->core.IsDesktopShareActive());

    // The stop comes from bob, and alice's core has to report the end although she did nothing.
    bob->core.PostDesktopShareStop();
    EXPECT_TRUE(Reported(*alice, 108));
}

}  // namespace
}  // namespace torvex
