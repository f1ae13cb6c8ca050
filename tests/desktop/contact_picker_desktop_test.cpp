// The contact picker in a real window: Ok and Cancel stay where they are while contacts are
// picked, so that the pointer on its way to Ok finds it there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "shell/contact_picker_window.h"
#include "shell/template_store.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The links of the page, and the middle of an online contact's state mark.
constexpr uint32_t kPickerLinkBlue = 0x1F4FA8;
constexpr uint32_t kPickerOnlineGreen = 0x3FBF4A;

size_t PixelsOfColour(const platform::Rect& area, uint32_t colour) {
    size_t count = 0;
    for (const uint32_t pixel : driver::ScreenPixels(area)) {
        count += pixel == colour ? 1 : 0;
    }
    return count;
}

// The lowest row of the window's right half that shows link text: the row of Ok and Cancel,
// below every contact and every pick; nullopt while none shows.
std::optional<int> ButtonsRow(const platform::Rect& window) {
    const platform::Rect right{(window.left + window.right) / 2, window.top, window.right,
                               window.bottom};
    const std::vector<uint32_t> pixels = driver::ScreenPixels(right);
    const auto width = static_cast<size_t>(right.Width());
    for (size_t row = pixels.size() / width; row-- > 0;) {
        for (size_t x = 0; x < width; ++x) {
            const uint32_t pixel = pixels[row * width + x];
            bool near = true;
            for (int shift : {0, 8, 16}) {
                near = near && std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                                        static_cast<int>((kPickerLinkBlue >> shift) & 0xFF)) < 24;
            }
            if (near) {
                return right.top + static_cast<int>(row);
            }
        }
    }
    return std::nullopt;
}

class ContactPickerDesktopTest : public ::testing::Test, private platform::MessageTarget {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the picker's window needs one (run under xvfb-run)";
        }
        templates_.LoadTemplates();
        for (const char* cid : {"C1", "C2", "C3"}) {
            auto contact = std::make_unique<ContactRecord>();
            contact->cid = cid;
            contact->login_id = std::string("login") + cid;
            contact->display_name = std::string("Contact ") + cid;
            contact->presence = 1;
            test::AppCoreProbe::Store(core_).contacts.push_back(std::move(contact));
        }
    }

    // Picks the first online contact twice, noting the row of Ok and Cancel before and after
    // each pick. The window stays open when a step fails, for the caller to close.
    static void PickTwice(const driver::ShownWindow& window, std::vector<int>& rows) {
        for (int picks = 0;; ++picks) {
            driver::Settle();
            std::optional<int> row;
            ASSERT_TRUE(
                driver::RunUntil([&] { return (row = ButtonsRow(window.area)).has_value(); }, 10s));
            rows.push_back(*row);
            if (picks == 2) {
                return;
            }
            // A click on the name right of the first online mark; the page built anew shows one
            // mark fewer. A click that a busy machine lost is made again.
            const size_t marks = PixelsOfColour(window.area, kPickerOnlineGreen);
            const auto picked = [&] {
                const size_t now = PixelsOfColour(window.area, kPickerOnlineGreen);
                return now > 0 && now < marks;
            };
            for (int attempt = 0; attempt < 3 && !picked(); ++attempt) {
                const std::optional<platform::ScreenPoint> mark =
                    driver::FindColour(window.area, kPickerOnlineGreen);
                ASSERT_TRUE(mark.has_value());
                ASSERT_TRUE(driver::Click({mark->x + 30, mark->y + 4}));
                driver::RunUntil(picked, 10s);
            }
            ASSERT_TRUE(picked()) << "the pick showed no mark fewer";
        }
    }

    // Runs the step once the picker's own loop gets to it.
    void Later(std::function<void()> step) {
        step_ = std::move(step);
        platform::PostMessage(steps_.Handle(), 1, 0, 0);
    }

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeCoreEnvironment env_;
    AppCore core_{env_};
    TemplateStore templates_;
    ContactPickerWindow picker{
        loop, toolkit, core_,
        [this](std::string_view name, std::string& out) { templates_.GetTemplate(name, out); }};

private:
    void OnMessage(platform::Message& /*message*/) override { step_(); }

    std::function<void()> step_;
    platform::MessageWindow steps_{loop, *this};
};

TEST_F(ContactPickerDesktopTest, OkAndCancelStayPutWhileContactsArePicked) {
    std::vector<int> rows;
    Later([&] {
        std::optional<driver::ShownWindow> window;
        driver::RunUntil(
            [&] {
                for (const driver::ShownWindow& shown : driver::ShownWindowsOfProcess(getpid())) {
                    if (!shown.override_redirect && shown.area.Width() > 400) {
                        window = shown;
                    }
                }
                return window && PixelsOfColour(window->area, kPickerOnlineGreen) > 0;
            },
            20s);
        ASSERT_TRUE(window.has_value()) << "the picker did not show its contacts";
        // Closed whatever the picks gave, so that the picker's loop ends.
        PickTwice(*window, rows);
        EXPECT_TRUE(driver::SaveScreenPicture(window->area,
                                              test::ArtifactPath("contact_picker_picked.png")));
        driver::CloseWindow(window->id);
    });
    EXPECT_EQ(picker.Pick(PickerPurpose::kGroupConversation, nullptr), std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], rows[0]) << "the first pick moved Ok and Cancel";
    EXPECT_EQ(rows[2], rows[0]) << "the second pick moved Ok and Cancel";
}

}  // namespace
}  // namespace torvex
