#include "shell/browser_view.h"

#include <string>

#include "shell/duplicate_string.h"
#include "shell/ui_messages.h"

namespace torvex {
namespace {

constexpr int kInitialWidth = 600;
constexpr int kInitialHeight = 550;
constexpr int kOpenWidth = 800;
constexpr int kOpenHeight = 550;

}  // namespace

BrowserView::BrowserView(platform::Loop& loop, platform::UiToolkit& toolkit, platform::Frame& frame)
    : frame_(frame), browser_(toolkit.CreateWebBrowser()), window_(loop, *this) {}

void BrowserView::OnInitialUpdate() {
    frame_.CenterOnDesktop(kInitialWidth, kInitialHeight);
}

void BrowserView::OnMessage(platform::Message& message) {
    if (message.id == UM_BROWSER_OPEN) {
        NavigateTo(message);
        frame_.CenterOnDesktop(kOpenWidth, kOpenHeight);
    } else if (message.id == UM_BROWSER_NAVIGATE) {
        NavigateTo(message);
    }
}

// No address, or an empty one, goes nowhere.
void BrowserView::NavigateTo(platform::Message& message) {
    const HeapText address = message.payload.Take<std::string>();
    if (address != nullptr && !address->empty()) {
        browser_->Navigate(*address);
    }
}

}  // namespace torvex
