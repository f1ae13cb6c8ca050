#include "shell/processing_dlg.h"

#include "shell/dialog_page.h"
#include "shell/ui_messages.h"

namespace torvex {
namespace {

// The box's size in pixels.
constexpr int kWidth = 194;
constexpr int kHeight = 62;

}  // namespace

ProcessingDlg::ProcessingDlg(platform::Loop& loop, platform::UiToolkit& toolkit,
                             const platform::Frame* centre_over)
    : loop_(loop),
      centre_over_(centre_over),
      page_(toolkit.CreateHtmlView()),
      frame_(toolkit.CreateFrame()),
      window_(loop, *this) {
    if (frame_ == nullptr || page_ == nullptr) {
        frame_.reset();
        return;
    }
    frame_->SetListener(this);
    frame_->SetCaptionless(false);
    // The view's page takes no clicks while its operation runs.
    frame_->SetModal(true);
    frame_->SetContent(*page_);
    page_->SetListener(this);
    ShowDialogPage(*page_, "PROCESSING.HTM");
    platform::Rect bounds{0, 0, kWidth, kHeight};
    if (centre_over_ != nullptr) {
        const platform::Rect over = centre_over_->Bounds();
        bounds.left = (over.left + over.right) / 2 - kWidth / 2;
        bounds.top = (over.top + over.bottom) / 2 - kHeight / 2;
    } else {
        bounds = platform::CenteredOn(frame_->Desktop(), kWidth, kHeight);
    }
    bounds.right = bounds.left + kWidth;
    bounds.bottom = bounds.top + kHeight;
    frame_->SetBounds(bounds);
}

ProcessingDlg::~ProcessingDlg() {
    if (page_ != nullptr) {
        page_->SetListener(nullptr);
    }
    if (frame_ != nullptr) {
        frame_->SetListener(nullptr);
        frame_->Hide();
    }
}

int ProcessingDlg::DoModal() {
    if (frame_ != nullptr) {
        frame_->Show();
    }
    loop_.Run();
    if (frame_ != nullptr) {
        frame_->Hide();
    }
    return 0;
}

// A second close must not end the loop around this one.
void ProcessingDlg::OnMessage(platform::Message& message) {
    if (message.id == UM_CLOSE_PROCESSING && !closing_) {
        closing_ = true;
        loop_.Quit(0);
    }
}

// Enter would end a dialog; this one ends only when asked.
bool ProcessingDlg::OnCharKey(char ch) {
    return ch == '\r';
}

}  // namespace torvex
