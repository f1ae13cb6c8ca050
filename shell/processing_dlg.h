#pragma once

#include <memory>

#include "platform/frame.h"
#include "platform/html_view.h"
#include "platform/loop.h"
#include "platform/message.h"
#include "platform/ui_toolkit.h"
#include "platform/window_handle.h"

namespace torvex {

// The "Processing..." box a view runs modally for its screen while an operation is under way: a
// small captionless window with the "PROCESSING.HTM" page. Only UM_CLOSE_PROCESSING ends it;
// Enter, Escape and the window manager's close do nothing. User-interface thread only.
class ProcessingDlg : private platform::MessageTarget,
                      private platform::Frame::Listener,
                      private platform::HtmlView::Listener {
public:
    // The box is centred over centre_over when there is one; that frame must outlive the box.
    ProcessingDlg(platform::Loop& loop, platform::UiToolkit& toolkit,
                  const platform::Frame* centre_over);
    ~ProcessingDlg() override;

    ProcessingDlg(const ProcessingDlg&) = delete;
    ProcessingDlg& operator=(const ProcessingDlg&) = delete;

    // Shows the box and runs the loop until UM_CLOSE_PROCESSING reaches Handle(); returns 0.
    int DoModal();

    platform::WindowHandle Handle() const { return window_.Handle(); }
    // Null when no window could be made; the box then only waits for its close.
    platform::Frame* Window() const { return frame_.get(); }
    platform::HtmlView* Page() const { return page_.get(); }

private:
    void OnMessage(platform::Message& message) override;
    void OnCloseRequest() override {}
    bool OnCharKey(char ch) override;

    platform::Loop& loop_;
    const platform::Frame* centre_over_;
    std::unique_ptr<platform::HtmlView> page_;
    std::unique_ptr<platform::Frame> frame_;
    platform::MessageWindow window_;
    bool closing_ = false;
};

}  // namespace torvex
