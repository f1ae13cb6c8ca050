#pragma once

#include <memory>
#include <string>

#include "platform/web_browser.h"

namespace torvex::platform {

// A WebKitGTK view for pages from the web. It runs in a web context of its own, apart from the
// program's pages: scripts on, no script channel or injected script, nothing kept on disk.
class WebKitBrowser : public WebBrowser {
public:
    WebKitBrowser();
    ~WebKitBrowser() override;

    WebKitBrowser(const WebKitBrowser&) = delete;
    WebKitBrowser& operator=(const WebKitBrowser&) = delete;

    void Show(bool shown) override;
    bool IsShown() const override;
    void* ToolkitWidget() override;

    void Navigate(const std::string& address) override;
    std::string Address() const override;

    // The page that was asked for last has finished loading.
    bool PageLoaded() const;
    // The title of the page shown; empty when it has none.
    std::string Title() const;

private:
    struct Impl;

    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
