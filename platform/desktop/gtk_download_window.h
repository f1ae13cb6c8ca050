#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/child_window.h"
#include "platform/download_window.h"

namespace torvex::platform {

// The download window as a GTK dialog: a spinner for the animation, the lines as labels, a
// progress bar and a Cancel button.
class GtkDownloadWindow : public DownloadWindow {
public:
    explicit GtkDownloadWindow(ChildWindow* owner);
    ~GtkDownloadWindow() override;

    GtkDownloadWindow(const GtkDownloadWindow&) = delete;
    GtkDownloadWindow& operator=(const GtkDownloadWindow&) = delete;

    void SetCancelHandler(std::function<void()> handler) override;
    void Show() override;
    void SetCaption(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetFileLine(const std::string& text) override;
    void SetPercent(int percent) override;
    void SetTimeLeft(const std::string& text) override;
    void SetRate(const std::string& text) override;
    void SetAnimating(bool on) override;
    void DisableCancel() override;
    std::optional<Credentials> AskCredentials(const std::string& host, bool proxy) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
