#include "shell/base_frame.h"

#include "shell/ui_messages.h"

namespace torvex {
namespace {

// Pages of the service's web site.
constexpr const char* kHelpPage = "https://www.torvex.com/help.htm";
constexpr const char* kTermsPage = "https://www.torvex.com/terms.htm";
constexpr const char* kPrivacyPage = "https://www.torvex.com/privacy.htm";
constexpr const char* kHomePage = "https://www.torvex.com/";

}  // namespace

const std::vector<platform::MenuItem>& FrameMenu() {
    static const std::vector<platform::MenuItem> menu = {
        {"&File", 0, {{"&Close", kFrameCloseCommand, {}}}},
        {"&Help",
         0,
         {{"&torvex Help", kFrameHelpCommand, {}},
          {"&Terms of Use", kFrameTermsCommand, {}},
          {"&Privacy Policy", kFramePrivacyCommand, {}},
          {"torvex &Home", kFrameHomeCommand, {}},
          {"&About torvex", kFrameAboutCommand, {}}}},
    };
    return menu;
}

BaseFrame::~BaseFrame() {
    if (frame_ != nullptr) {
        frame_->SetListener(nullptr);
    }
    view_.reset();
}

bool BaseFrame::LoadFrame() {
    if (frame_ != nullptr) {
        return false;
    }
    frame_ = context_.toolkit.CreateFrame();
    if (frame_ == nullptr) {
        return false;
    }
    frame_->SetListener(this);
    if (menu_flag_) {
        frame_->SetMenuBar(FrameMenu());
    }
    frame_->SetResizable(resizable_flag_);
    view_ = std::make_unique<BaseView>(context_);
    view_->SetParentFrame(frame_.get());
    view_->SetFrameWindow(Handle());
    frame_->SetContent(*view_);
    return true;
}

// Closing goes through the frame's queue, so the window manager never destroys the frame inside
// a toolkit callback of its own window.
void BaseFrame::OnCloseRequest() {
    platform::PostMessage(Handle(), kCloseMessage, 0, 0);
}

void BaseFrame::OnMenuCommand(uint32_t command) {
    switch (command) {
        case kFrameCloseCommand:
            OnCloseRequest();
            break;
        case kFrameAboutCommand:
            context_.windows.ShowScreen("ABOUT", true);
            break;
        case kFrameHelpCommand:
            context_.toolkit.GetOpener().Open(kHelpPage);
            break;
        case kFrameTermsCommand:
            context_.toolkit.GetOpener().Open(kTermsPage);
            break;
        case kFramePrivacyCommand:
            context_.toolkit.GetOpener().Open(kPrivacyPage);
            break;
        case kFrameHomeCommand:
            context_.toolkit.GetOpener().Open(kHomePage);
            break;
        default:
            break;
    }
}

void BaseFrame::OnMessage(platform::Message& message) {
    if (message.id == kCloseMessage) {
        OnClose();
    }
}

// A screen that refuses to close keeps its frame open and visible.
void BaseFrame::OnClose() {
    if (view_ == nullptr || !view_->CanClose()) {
        return;
    }
    frame_->Hide();
    // This may destroy the frame: nothing of it is touched afterwards.
    context_.windows.CloseScreen(name_);
}

}  // namespace torvex
