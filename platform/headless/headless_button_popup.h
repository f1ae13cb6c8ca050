#pragma once

#include <functional>
#include <memory>

#include "platform/button_popup.h"

namespace torvex::platform {

// What a display-free button popup was told, kept after it is gone so that a test can look; the
// test presses its buttons and takes its focus away through it.
struct HeadlessButtonPopupState {
    bool created = false;
    ChildWindow* owner = nullptr;
    ButtonPopupLayout layout;
    ScreenPoint at;
    bool shown = false;
    bool first_button_focused = false;
    std::function<void(uint32_t)> handler;

    // A click on the button with that command; false when the popup shows none.
    bool Press(uint32_t command);
    // The popup hides itself as the desktop's does.
    void LoseFocus() { shown = false; }
    void ReleaseEscape() { shown = false; }
};

class HeadlessButtonPopup : public ButtonPopup {
public:
    explicit HeadlessButtonPopup(std::shared_ptr<HeadlessButtonPopupState> state)
        : state_(std::move(state)) {}

    bool Create(ChildWindow* owner, const ButtonPopupLayout& layout) override;
    void SetCommandHandler(std::function<void(uint32_t command)> handler) override {
        state_->handler = std::move(handler);
    }
    void MoveTo(ScreenPoint where) override { state_->at = where; }
    void Show(bool shown) override;
    bool IsShown() const override { return state_->shown; }

private:
    std::shared_ptr<HeadlessButtonPopupState> state_;
};

}  // namespace torvex::platform
