#include "shell/base_frame.h"

#include "shell/ui_messages.h"

namespace torvex {
namespace {

// Pages of the service's web site.
constexpr const char* kHelpPage = "https://www.torvex.com/general_faq.htm";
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

bool RunHelpCommand(uint32_t command, const ViewContext& context) {
    switch (command) {
        case kFrameAboutCommand:
            context.windows.ShowScreen("ABOUT", true);
            return true;
        case kFrameHelpCommand:
            context.toolkit.GetOpener().Open(kHelpPage);
            return true;
        case kFrameTermsCommand:
            context.toolkit.GetOpener().Open(kTermsPage);
            return true;
        case kFramePrivacyCommand:
            context.toolkit.GetOpener().Open(kPrivacyPage);
            return true;
        case kFrameHomeCommand:
            context.toolkit.GetOpener().Open(kHomePage);
            return true;
        default:
            return false;
    }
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
    if (command == kFrameCloseCommand) {
        OnCloseRequest();
        return;
    }
    RunHelpCommand(command, context_);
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
