#pragma once

#include <functional>
#include <optional>
#include <string>

namespace torvex::platform {

// A user name and password typed for one request.
struct Credentials {
    std::string user;
    std::string password;
};

// The window of one file download: caption, status and file lines, a progress bar, the time-left
// and rate lines, an animation while the file is fetched, and a Cancel button. It stays until it
// is destroyed; pressing Cancel or closing it only reports the wish. User-interface thread only.
class DownloadWindow {
public:
    virtual ~DownloadWindow() = default;

    // Called for the Cancel button and for the window's close button.
    virtual void SetCancelHandler(std::function<void()> handler) = 0;
    virtual void Show() = 0;
    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetFileLine(const std::string& text) = 0;
    // 0 to 100.
    virtual void SetPercent(int percent) = 0;
    virtual void SetTimeLeft(const std::string& text) = 0;
    virtual void SetRate(const std::string& text) = 0;
    virtual void SetAnimating(bool on) = 0;
    virtual void DisableCancel() = 0;
    // Asks over this window for the user name and password that host wants; proxy tells whether
    // the host is the proxy server. Events keep being handled while the question is open. Empty
    // when the user cancels.
    virtual std::optional<Credentials> AskCredentials(const std::string& host, bool proxy) = 0;
};

}  // namespace torvex::platform
