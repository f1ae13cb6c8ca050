#pragma once

#include <memory>

#include "platform/frame.h"
#include "platform/loop.h"
#include "platform/message.h"
#include "platform/ui_toolkit.h"
#include "platform/web_browser.h"
#include "platform/window_handle.h"

namespace torvex {

// The web view inside a browser window. Page addresses reach it as UM_BROWSER_OPEN and
// UM_BROWSER_NAVIGATE with the address as a heap text, which it frees. User-interface thread
// only.
class BrowserView final : private platform::MessageTarget {
public:
    // The frame is the window the view sits in; it must outlive the view.
    BrowserView(platform::Loop& loop, platform::UiToolkit& toolkit, platform::Frame& frame);

    // The frame takes its size and goes to the middle of the desktop.
    void OnInitialUpdate();

    platform::WindowHandle Handle() const { return window_.Handle(); }
    platform::WebBrowser& Browser() const { return *browser_; }

private:
    void OnMessage(platform::Message& message) override;
    void NavigateTo(platform::Message& message);

    platform::Frame& frame_;
    std::unique_ptr<platform::WebBrowser> browser_;
    platform::MessageWindow window_;
};

}  // namespace torvex
