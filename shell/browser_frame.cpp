#include "shell/browser_frame.h"

#include "shell/base_frame.h"
#include "shell/ui_messages.h"

namespace torvex {

BrowserFrame::~BrowserFrame() {
    if (frame_ != nullptr) {
        frame_->SetListener(nullptr);
    }
    view_.reset();
}

bool BrowserFrame::LoadFrame() {
    if (frame_ != nullptr) {
        return false;
    }
    frame_ = MakeFrameWindow(context_.toolkit, *this, menu_flag_, resizable_flag_);
    if (frame_ == nullptr) {
        return false;
    }
    view_ = std::make_unique<BrowserView>(context_.loop, context_.toolkit, *frame_);
    frame_->SetContent(view_->Browser());
    return true;
}

// Closing goes through the frame's queue, so the frame is never destroyed inside a toolkit
// callback of its own window.
void BrowserFrame::OnCloseRequest() {
    platform::PostMessage(Handle(), kCloseMessage, 0, 0);
}

void BrowserFrame::OnMenuCommand(uint32_t command) {
    RunFrameMenuCommand(command, context_, *this);
}

void BrowserFrame::OnMessage(platform::Message& message) {
    if (message.id != kCloseMessage || view_ == nullptr) {
        return;
    }
    frame_->Hide();
    if (close_slot_) {
        // This destroys the frame: nothing of it is touched afterwards.
        const std::function<void()> close = close_slot_;
        close();
    }
}

}  // namespace torvex
