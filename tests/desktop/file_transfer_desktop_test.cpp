// Bob's Sent/Received Files window in a real frame, over his core signed in at the local service
// beside alice's: her offer shows, he accepts it with the pointer, and the window follows the
// transfer to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_cores/file_transfer_screen_core.h"
#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "shell/base_frame.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/no_contact_picker.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"
#include "tests/transfer/signed_in_pair.h"
#include "tests/transfer/xfer_test_support.h"
#include "transfer/ui/file_transfer_screen.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The page's header, and the middle of the accept button's disc.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr uint32_t kAcceptGreen = 0x3FBF4A;

class FileTransferDesktopTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the file-transfer window needs one (run under xvfb-run)";
        }
        LoadStrings();
        ASSERT_TRUE(pair.Start());
    }

    void TearDown() override { frame.reset(); }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 60s); }

    test::SignedInPair pair;
    std::optional<test::ProgramCopy>& alice = pair.alice;
    std::optional<test::ProgramCopy>& bob = pair.bob;
    testing::TempFolder folder;

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    // This window never asks for a contact: the offer comes from alice.
    test::NoContactPicker picker;
    std::unique_ptr<BaseFrame> frame;
};

TEST_F(FileTransferDesktopTest, AnOfferIsAcceptedInTheWindowAndFollowedToItsEnd) {
    FileTransferScreenCore view_of_core(bob->core, windows, picker, toolkit);
    auto made = std::make_unique<FileTransferScreen>(view_of_core, Templates());
    FileTransferScreen& screen = *made;
    frame = std::make_unique<BaseFrame>(context);
    frame->SetName("FILETRANSFER");
    ASSERT_TRUE(frame->LoadFrame());
    BaseView& view = *frame->GetActiveView();
    view.SetScreen(std::move(made));
    frame->Window()->SetTitle("Sent/Received Files");
    view.OnInitialUpdate();
    frame->Window()->Show();
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    const auto shows = [&](const std::string& text) {
        return screen.PageText().find(text) != std::string::npos;
    };
    const auto painted = [&] {
        const std::optional<platform::ScreenPoint> origin = driver::ScreenOrigin(view);
        return html.PageReady() && origin &&
               driver::PixelAt({origin->x + 3, origin->y + 3}) == kHeaderBlue;
    };
    ASSERT_TRUE(Expect(painted));
    EXPECT_TRUE(shows("All Files Saved in:"));

    // Alice sends a file; bob's core reports the offer, which the main window hands on.
    const std::filesystem::path file = folder.Path() / "summer photos.zip";
    test::WriteTestFile(file, 600'000);
    alice->core.SendFileToContact(file.string(), pair.BobAtAlice());
    ASSERT_TRUE(Expect([&] { return bob->core.GetFileTransferEntries().size() == 1; }));
    windows.Notify("FTSTATUS", 0, 0);
    const std::string offered = GetString(10299);
    ASSERT_TRUE(Expect([&] { return shows(offered) && shows("Alice Able") && painted(); }));
    const platform::Rect area = [&] {
        const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
        const platform::Rect size = driver::Allocation(view);
        return platform::Rect{origin.x, origin.y, origin.x + size.right - size.left,
                              origin.y + size.bottom - size.top};
    }();
    std::optional<platform::ScreenPoint> accept;
    ASSERT_TRUE(
        Expect([&] { return (accept = driver::FindColour(area, kAcceptGreen, 8)).has_value(); }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("file_transfer_offer.png").string()));

    // Accepting: the window follows the transfer by itself while it runs.
    ASSERT_TRUE(driver::Click({accept->x + 4, accept->y + 6}));
    ASSERT_TRUE(Expect([&] { return shows(" transferred") && shows(GetString(10300)); }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveWindowPicture(
        view, test::ArtifactPath("file_transfer_receiving.png").string()));

    // The end is reported, and the main window hands it on once more.
    const std::string received = bob->core.GetFileTransferEntries()[0].path;
    ASSERT_TRUE(Expect([&] { return !bob->core.HasActiveFileTransfer(); }));
    windows.Notify("FTSTATUS", 0, 0);
    ASSERT_TRUE(Expect([&] { return shows(GetString(10297)) && shows("OP:") && painted(); }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("file_transfer_done.png").string()));
    EXPECT_EQ(bob->core.GetFileTransferEntries()[0].state, FTS_DONE);
    EXPECT_EQ(test::ReadTestFile(received), test::ReadTestFile(file));
}

}  // namespace
}  // namespace torvex
