#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/download_window.h"

namespace torvex::platform {

// What a display-free download window shows; shared with the test that made the toolkit, so it
// outlives the window.
struct HeadlessDownloadState {
    bool shown = false;
    std::string caption;
    std::string status;
    std::string file_line;
    int percent = 0;
    int percent_changes = 0;
    std::string time_left;
    std::string rate;
    int rate_changes = 0;
    bool animating = false;
    bool cancel_enabled = true;
    // Who asked for credentials, in order, and the answer given each time (empty: cancelled).
    struct Asked {
        std::string host;
        bool proxy = false;
    };
    std::vector<Asked> asked;
    std::optional<Credentials> credentials_answer;
    // Called after every change, on the user-interface thread.
    std::function<void()> on_change;
    // Presses Cancel, as a user would.
    std::function<void()> press_cancel;
};

// A download window that only records what it is told.
class HeadlessDownloadWindow : public DownloadWindow {
public:
    explicit HeadlessDownloadWindow(std::shared_ptr<HeadlessDownloadState> state)
        : state_(std::move(state)) {}
    ~HeadlessDownloadWindow() override { state_->press_cancel = nullptr; }

    void SetCancelHandler(std::function<void()> handler) override {
        state_->press_cancel = std::move(handler);
    }
    void Show() override {
        state_->shown = true;
        Changed();
    }
    void SetCaption(const std::string& text) override {
        state_->caption = text;
        Changed();
    }
    void SetStatus(const std::string& text) override {
        state_->status = text;
        Changed();
    }
    void SetFileLine(const std::string& text) override {
        state_->file_line = text;
        Changed();
    }
    void SetPercent(int percent) override {
        state_->percent = percent;
        ++state_->percent_changes;
        Changed();
    }
    void SetTimeLeft(const std::string& text) override {
        state_->time_left = text;
        Changed();
    }
    void SetRate(const std::string& text) override {
        state_->rate = text;
        ++state_->rate_changes;
        Changed();
    }
    void SetAnimating(bool on) override {
        state_->animating = on;
        Changed();
    }
    void DisableCancel() override {
        state_->cancel_enabled = false;
        Changed();
    }

    std::optional<Credentials> AskCredentials(const std::string& host, bool proxy) override {
        state_->asked.push_back({host, proxy});
        Changed();
        return state_->credentials_answer;
    }

private:
    void Changed() {
        if (auto call = state_->on_change) {
            call();
        }
    }

    std::shared_ptr<HeadlessDownloadState> state_;
};

}  // namespace torvex::platform
