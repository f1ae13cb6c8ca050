#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/ui_driver.h"
#include "platform/loop.h"
#include "shell/c_http_download_dlg.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = platform::ui_driver;

constexpr uint32_t UM_HELD = 0x8100;
constexpr size_t kBody = 400000;
constexpr size_t kFirstPart = 150000;

// Runs on the user-interface thread, inside the dialog's loop, once the server holds the rest.
class HeldHandler : public platform::MessageTarget {
public:
    explicit HeldHandler(std::function<void()> call) : call_(std::move(call)) {}
    void OnMessage(platform::Message& message) override {
        if (message.id == UM_HELD) {
            call_();
        }
    }

private:
    std::function<void()> call_;
};

TEST(DownloadWindowDesktopTest, TheWindowShowsTheTransferAndItsCancelButtonStopsIt) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the download window needs one (run under xvfb-run)";
    }
    LoadStrings();
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    testing::TempFolder folder;
    const std::string target = (folder.Path() / "setup.bin").string();

    std::promise<void> cancelled;
    std::shared_future<void> released = cancelled.get_future().share();
    bool pressed = false;
    const auto look_and_cancel = [&] {
        // The window is up; the first part is written.
        std::vector<driver::ShownWindow> shown;
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                shown = driver::ShownWindowsOfProcess(getpid());
                return !shown.empty() && std::filesystem::exists(target) &&
                       std::filesystem::file_size(target) >= kFirstPart;
            },
            10s));
        driver::Settle();
        const platform::Rect area = shown.back().area;
        EXPECT_TRUE(driver::SaveScreenPicture(
            area, test::ArtifactPath("download_window_transferring.png").string()));
        // The Cancel button, bottom right.
        pressed = driver::Click({area.right - 40, area.bottom - 24});
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            area, test::ArtifactPath("download_window_cancelling.png").string()));
    };
    // The server goes on whatever the look found, so the dialog always comes to an end.
    HeldHandler handler([&] {
        look_and_cancel();
        cancelled.set_value();
    });
    platform::MessageWindow held(loop, handler);

    test::HttpStubServer stub;
    stub.SetAddress("127.77.63.1");
    test::StubAnswer answer{200, "application/octet-stream", std::string(kBody, 'x')};
    answer.split_at = kFirstPart;
    answer.between = [&held, released] {
        platform::PostMessage(held.Handle(), UM_HELD, 0, 0);
        released.wait();
    };
    stub.SetAnswer("/download/setup.bin", answer);
    ASSERT_TRUE(stub.Start());

    std::unique_ptr<platform::DownloadWindow> window = toolkit.CreateDownloadWindow(nullptr);
    CHttpDownloadDlg dialog(loop, *window, toolkit.GetMessageBox(), nullptr);
    dialog.GetSettings().url = stub.BaseUrl() + "/download/setup.bin";
    dialog.GetSettings().path = target;
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    EXPECT_TRUE(pressed);
    // What came before the cancel stays.
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_GE(std::filesystem::file_size(target), kFirstPart);
    EXPECT_LT(std::filesystem::file_size(target), kBody);
    stub.Stop();
}

}  // namespace
}  // namespace torvex
