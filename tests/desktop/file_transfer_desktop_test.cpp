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
#include "core/foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/ui_driver.h"
#include "platform/desktop/web_html_view.h"
#include "shell/base_frame.h"
#include "shell/contact_picker.h"
#include "shell/template_store.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/transfer/xfer_test_support.h"
#include "transfer/ui/file_transfer_screen.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = platform::ui_driver;

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";
// The page's header, and the middle of the accept button's disc.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr uint32_t kAcceptGreen = 0x3FBF4A;

// This window never asks for a contact: the offer comes from alice.
class NoPicker : public ContactPicker {
public:
    std::optional<std::vector<std::string>> Pick(PickerPurpose, platform::ChildWindow*) override {
        return std::nullopt;
    }
};

bool Usable(const ContactRecord& contact) {
    return contact.presence == 1 && contact.reachability == 0;
}

class FileTransferDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the file-transfer window needs one (run under xvfb-run)";
        }
        LoadStrings();
        templates.LoadTemplates();
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        alice.emplace(service, 11);
        bob.emplace(service, 12);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
        ASSERT_TRUE(bob->SignIn("bob", "secret2"));
        ASSERT_TRUE(alice->ContactBecomes("bob", Usable));
        ASSERT_TRUE(bob->ContactBecomes("alice", Usable));
        // Both say they are on a LAN: the fastest class the public path allows.
        alice->core.SaveUserSettings("ICOS", "0");
        bob->core.SaveUserSettings("ICOS", "0");
    }

    void TearDown() override { frame.reset(); }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 60s); }

    test::LocalServiceProcess service;
    std::optional<test::ProgramCopy> alice;
    std::optional<test::ProgramCopy> bob;
    TemplateStore templates;
    testing::TempFolder folder;

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    NoPicker picker;
    std::unique_ptr<BaseFrame> frame;
};

TEST_F(FileTransferDesktopTest, AnOfferIsAcceptedInTheWindowAndFollowedToItsEnd) {
    FileTransferScreenCore view_of_core(bob->core, windows, picker, toolkit);
    auto made = std::make_unique<FileTransferScreen>(
        view_of_core,
        [this](std::string_view name, std::string& out) { templates.GetTemplate(name, out); });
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
    alice->core.SendFileToContact(file.string(), alice->core.CopyContactByLogin("bob")->cid);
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
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("file_transfer_offer.png").string()));
    std::optional<platform::ScreenPoint> accept;
    ASSERT_TRUE(
        Expect([&] { return (accept = driver::FindColour(area, kAcceptGreen, 8)).has_value(); }));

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
