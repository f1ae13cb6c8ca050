#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_window.h"
#include "platform/clock.h"
#include "platform/download_window.h"
#include "platform/loop.h"
#include "platform/message_box.h"
#include "platform/unique_fd.h"

namespace torvex {

// The result of a dialog.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Sent by the download's worker to its dialog: wparam 0 finished or aborted, 1 failed.
inline constexpr uint32_t UM_DOWNLOAD_FINISHED = 0x8001;

// A modal dialog that fetches one file over HTTP or HTTPS into a local file on a worker thread,
// showing progress, time left and rate, and letting the user cancel. The server's certificate is
// checked, and a body shorter than the length the server announced is a failure.
class CHttpDownloadDlg : private platform::MessageTarget {
public:
    struct Settings {
        std::string url;
        std::string path;  // the file to download into
        std::string proxy_server;
        std::string proxy_user;
        std::string proxy_password;
        std::string user;
        std::string password;
        std::string user_agent;  // empty: the program's name
        // 0 the system's settings, 1 direct, 2 through the proxy server.
        int32_t access_type = 0;
        bool prompt_overwrite = true;
        // Whether a refusal for want of credentials, with none given above, asks the user.
        bool prompt_proxy_credentials = true;
        bool prompt_server_credentials = true;
        double rate_limit = 0;  // bytes per millisecond; 0 none
        uint32_t resume_offset = 0;
        // The authorities the server's certificate is checked against; empty: the system's.
        std::string ca_file;
    };

    // All must outlive the dialog; the owner may be null.
    CHttpDownloadDlg(platform::Loop& loop, platform::DownloadWindow& window,
                     platform::MessageBox& boxes, platform::ChildWindow* owner,
                     platform::Clock& clock = platform::MonotonicClock());
    ~CHttpDownloadDlg();

    CHttpDownloadDlg(const CHttpDownloadDlg&) = delete;
    CHttpDownloadDlg& operator=(const CHttpDownloadDlg&) = delete;

    Settings& GetSettings() { return settings_; }

    // Loop thread. Runs the download with a nested loop; kIdOk when the server's data arrived to
    // its end without error or cancel, else kIdCancel.
    int DoModal();

    // The texts of the progress lines.
    static std::string SizeText(uint64_t bytes);
    static std::string TimeLeftText(uint32_t seconds, uint64_t done, uint64_t total);
    static std::string RateText(double bytes_per_ms);

private:
    struct Transfer;

    void OnMessage(platform::Message& message) override;
    // Worker thread.
    void RunDownload();
    void ReportErrorCode(int32_t message_id, int64_t code);
    void PostFinished(int32_t failed);
    // Worker thread: asks the user through the window and waits for the answer.
    std::optional<platform::Credentials> AskCredentials(bool proxy);
    void Post(int32_t what, std::string text, int32_t value = 0);
    // Worker thread, once per piece written.
    void UpdateProgress(Transfer& transfer);
    void Cancel();
    void OnFinished(uintptr_t failed);

    platform::Loop& loop_;
    platform::DownloadWindow& window_;
    platform::MessageBox& boxes_;
    platform::ChildWindow* owner_;
    platform::Clock& clock_;
    Settings settings_;

    std::string server_;
    std::string request_url_;
    std::string file_name_;
    std::string error_text_;
    std::atomic<bool> abort_{false};
    bool safe_to_close_ = false;
    platform::UniqueFd file_;
    std::optional<platform::MessageWindow> target_;
    std::thread worker_;
};

}  // namespace torvex
