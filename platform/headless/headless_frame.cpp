#include "platform/headless/headless_frame.h"

namespace torvex::platform {

void HeadlessFrame::RequestClose() {
    if (listener_ != nullptr) {
        listener_->OnCloseRequest();
    }
}

void HeadlessFrame::PressEscape() {
    if (close_on_escape_) {
        RequestClose();
    }
}

void HeadlessFrame::ChooseMenuCommand(uint32_t command) {
    if (listener_ != nullptr) {
        listener_->OnMenuCommand(command);
    }
}

bool HeadlessFrame::PressShortcut(const std::string& shortcut) {
    const uint32_t command = menu_shortcuts_ ? ShortcutCommand(menus_, shortcut) : 0;
    if (command == 0) {
        return false;
    }
    ChooseMenuCommand(command);
    return true;
}

}  // namespace torvex::platform
