/*
 * Drives the modal download dialog through a real desktop window against a stub HTTP server, with
 * the pointer and keys played by the test itself. DoModal blocks the test body, so whatever must
 * happen while the window is up is set up beforehand as a message handler that the dialog's own
 * loop calls. One test stops a transfer that the server holds half sent, by passing a posted
 * message one way and a future back. The other answers a credentials question found by a periodic
 * timer. Both then judge the result by DoModal's return value and the size of the file on disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/loop.h"
#include "shell/c_http_download_dlg.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// Posted by the server's callback and matched by the handler, so both sides must use this same
// number.
constexpr uint32_t UM_HELD = 0x8100;
constexpr size_t kBody = 400000;
// Has to stay below kBody: the gap between the two sizes is what shows that a transfer stopped
// early.
constexpr size_t kFirstPart = 150000;

// Runs on the user-interface thread, inside the dialog's loop, for each message of that number.
class CallOnMessage : public platform::MessageTarget {
public:
    CallOnMessage(uint32_t id, std::function<void()> call) : id_(id), call_(std::move(call)) {}
    void OnMessage(platform::Message& message) override {
        // Messages with other numbers that reach the same window are ignored.
        if (message.id == id_) {
            call_();
        }
    }

private:
    uint32_t id_;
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
    // The shared future can be copied into the server's callback, while the promise stays here
    // with the handler that fulfils it.
    std::shared_future<void> released = cancelled.get_future().share();
    bool pressed = false;
    const auto look_and_cancel = [&] {
        // The window is up; the first part is written.
        std::vector<driver::ShownWindow> shown;
        // A failed ASSERT returns from this lambda alone, not from the test. The caller therefore
        // still reaches the line that releases the server, and pressed stays false for the check
        // after DoModal.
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
    // Once the server holds the rest.
    CallOnMessage handler(UM_HELD, [&] {
        look_and_cancel();
        // Fulfilled after the click, so the server is still holding back the rest when Cancel is
        // pressed. A promise takes one value, which fits a single held request.
        cancelled.set_value();
    });
    platform::MessageWindow held(loop, handler);

    test::HttpStubServer stub;
    stub.SetAddress("127.77.63.1");
    test::StubAnswer answer{200, "application/octet-stream", std::string(kBody, 'x')};
    answer.split_at = kFirstPart;
    // Called between the two parts of the body. It posts instead of calling the handler directly,
    // so the look runs in the dialog's loop, and then waits until the handler has finished.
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
    // From 150000 up to 399999 bytes is accepted: the first part must have survived, and the whole
    // body must not have arrived.
    EXPECT_GE(std::filesystem::file_size(target), kFirstPart);
    EXPECT_LT(std::filesystem::file_size(target), kBody);
    stub.Stop();
}

TEST(DownloadWindowDesktopTest, ARefusalAsksForAUserNameAndPasswordOverTheWindow) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the credentials question needs one (run under xvfb-run)";
    }
    LoadStrings();
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    testing::TempFolder folder;
    const std::string target = (folder.Path() / "setup.bin").string();

    test::HttpStubServer stub;
    stub.SetAddress("127.77.68.3");
    // Basic credentials are the user name, a colon and the password in Base64; 6 is the length of
    // "ann:pw". The keys typed further down have to spell the same pair.
    const std::string expected = "Basic " + Base64Encode("ann:pw", 6);
    stub.SetHandler([expected](const test::StubRequest& request) {
        if (request.Header("Authorization") == expected) {
            return test::StubAnswer{200, "application/octet-stream", std::string(5000, 'x')};
        }
        // Any request without the expected header gets this challenge, so the file can arrive only
        // after the question has been answered correctly.
        test::StubAnswer refusal{401, "text/html", "who are you"};
        refusal.headers = {{"WWW-Authenticate", "Basic realm=\"downloads\""}};
        return refusal;
    });
    ASSERT_TRUE(stub.Start());

    // Looks, from inside the question's own loop, for the question over the download window;
    // the keys go to the window under the pointer, where the user name field has the focus.
    // Enter is pressed whatever happened before, so the question always ends.
    bool typed = false;
    bool answered = false;
    CallOnMessage handler(platform::kTimerMessage, [&] {
        const std::vector<driver::ShownWindow> shown = driver::ShownWindowsOfProcess(getpid());
        // One window is the download window alone; a second means the question is up. Ticks before
        // that, and those after the answer, do nothing.
        if (answered || shown.size() < 2) {
            return;
        }
        // Set before the steps below, so a tick delivered while they are still running returns at
        // once instead of typing a second time.
        answered = true;
        driver::Settle();
        const platform::Rect area = shown.back().area;
        // The tab moves from the user name to the password. If the pointer cannot be moved,
        // nothing is typed and typed stays false.
        typed = driver::MovePointer({area.left + 20, area.top + 10}) && driver::TypeText("ann\tpw");
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            area, test::ArtifactPath("download_credentials_question.png").string()));
        EXPECT_TRUE(driver::TypeText("\r"));
    });
    platform::MessageWindow looker(loop, handler);
    // Started before DoModal, which does not return until the dialog ends; the ticks then arrive
    // inside the loops that run meanwhile.
    ASSERT_TRUE(loop.SetTimer(looker.Handle(), 1, 20ms, platform::TimerMode::kPeriodic));

    std::unique_ptr<platform::DownloadWindow> window = toolkit.CreateDownloadWindow(nullptr);
    CHttpDownloadDlg dialog(loop, *window, toolkit.GetMessageBox(), nullptr);
    dialog.GetSettings().url = stub.BaseUrl() + "/download/setup.bin";
    dialog.GetSettings().path = target;
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_TRUE(typed);
    ASSERT_TRUE(std::filesystem::exists(target));
    // 5000 is the length of the accepted answer's body, so the refusal's 11 characters have not
    // ended up in the target.
    EXPECT_EQ(std::filesystem::file_size(target), 5000u);
    stub.Stop();
}

}  // namespace
}  // namespace torvex
