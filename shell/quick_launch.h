#pragma once

#include <memory>
#include <string>

#include "platform/frame.h"
#include "platform/html_view.h"
#include "platform/ui_toolkit.h"

namespace torvex {

class CoreForShell;
class WindowManager;

// The bar in the top-left corner of the screen that tells the user that the desktop is being
// shared, with a button that stops it: a captionless window in front of all others, without a
// taskbar button, showing "QUICKLAUNCH.HTM". The window manager owns it while the user's own
// sharing session runs. User-interface thread only.
class QuickLaunch : private platform::Frame::Listener, private platform::HtmlView::Listener {
public:
    // All must outlive the bar.
    QuickLaunch(platform::UiToolkit& toolkit, CoreForShell& core, WindowManager& windows);
    ~QuickLaunch() override;

    QuickLaunch(const QuickLaunch&) = delete;
    QuickLaunch& operator=(const QuickLaunch&) = delete;

    // Makes the window and shows it; false when it cannot be made.
    bool Create();

    platform::Frame* Window() const { return frame_.get(); }
    platform::HtmlView* Page() const { return page_.get(); }

private:
    // The bar stays until sharing ends.
    void OnCloseRequest() override {}
    void OnLinkClicked(const std::string& href, platform::ScreenPoint where) override;

    platform::UiToolkit& toolkit_;
    CoreForShell& core_;
    WindowManager& windows_;
    std::unique_ptr<platform::HtmlView> page_;
    std::unique_ptr<platform::Frame> frame_;
};

}  // namespace torvex
