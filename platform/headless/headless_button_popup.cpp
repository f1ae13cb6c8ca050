/*
 * Keeps a button popup's state in a shared record, through which a test can press buttons without
 * a display.
 */
#include "platform/headless/headless_button_popup.h"

#include <algorithm>

namespace torvex::platform {

bool HeadlessButtonPopupState::Press(uint32_t command) {
    const auto& buttons = layout.buttons;
    const bool present = std::any_of(buttons.begin(), buttons.end(),
                                     [&](const PopupButton& b) { return b.command == command; });
    if (!created || !shown || !present) {
        return false;
    }
    // A press counts even when no handler is set.
    if (handler) {
        handler(command);
    }
    return true;
}

bool HeadlessButtonPopup::Create(ChildWindow* owner, const ButtonPopupLayout& layout) {
    state_->created = true;
    state_->owner = owner;
    state_->layout = layout;
    return true;
}

void HeadlessButtonPopup::Show(bool shown) {
    // A popup that was not created stays hidden, and Press then refuses its buttons.
    state_->shown = shown && state_->created;
    state_->first_button_focused = state_->shown && !state_->layout.buttons.empty();
}

}  // namespace torvex::platform
