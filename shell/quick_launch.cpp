#include "shell/quick_launch.h"

#include "core/core_for_shell.h"
#include "shell/dialog_page.h"
#include "shell/page_trace.h"
#include "shell/window_manager.h"

namespace torvex {
namespace {

// Where the bar sits on the screen, and its size in pixels.
constexpr int kLeft = 2;
constexpr int kTop = 2;
constexpr int kWidth = 375;
constexpr int kHeight = 57;
// The key its page's layout is traced under.
constexpr char kTraceKey[] = "QUICKLAUNCH";

}  // namespace

QuickLaunch::QuickLaunch(platform::UiToolkit& toolkit, CoreForShell& core, WindowManager& windows)
    : toolkit_(toolkit), core_(core), windows_(windows) {}

QuickLaunch::~QuickLaunch() {
    if (page_ != nullptr) {
        page_->SetListener(nullptr);
        page_->ReportLayout(nullptr);
    }
    if (frame_ != nullptr) {
        frame_->SetListener(nullptr);
        frame_->Hide();
    }
}

bool QuickLaunch::Create() {
    page_ = toolkit_.CreateHtmlView();
    frame_ = toolkit_.CreateFrame();
    if (page_ == nullptr || frame_ == nullptr) {
        return false;
    }
    frame_->SetListener(this);
    frame_->SetCaptionless(true);
    frame_->SetContent(*page_);
    page_->SetListener(this);
    if (PageTraceOn()) {
        page_->ReportLayout([](const std::string& layout) { TraceLayout(kTraceKey, layout); });
    }
    ShowDialogPage(*page_, "QUICKLAUNCH.HTM");
    frame_->SetBounds({kLeft, kTop, kLeft + kWidth, kTop + kHeight});
    frame_->Show();
    return true;
}

// The bar is closed through the main window's queue, never inside its own page's callback.
void QuickLaunch::OnLinkClicked(const std::string& href, platform::ScreenPoint /*where*/) {
    if (href != "STOPSHARING") {
        return;
    }
    core_.PostDesktopShareStop();
    windows_.CloseQuickLaunch(true);
}

}  // namespace torvex
