#pragma once

#include <string>
#include <vector>

#include "platform/web_browser.h"

namespace torvex::platform {

// A browser view without a display: it records the addresses it was sent to.
class HeadlessWebBrowser : public WebBrowser {
public:
    void Show(bool shown) override { shown_ = shown; }
    bool IsShown() const override { return shown_; }

    void Navigate(const std::string& address) override {
        if (!address.empty()) {
            visited.push_back(address);
        }
    }
    std::string Address() const override { return visited.empty() ? "" : visited.back(); }

    std::vector<std::string> visited;

private:
    bool shown_ = true;
};

}  // namespace torvex::platform
