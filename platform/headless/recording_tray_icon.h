#pragma once

#include <memory>
#include <string>

#include "platform/tray_icon.h"

namespace torvex::platform {

// What a display-free tray icon was told, kept after the icon is gone so that a test can look.
struct HeadlessTrayState {
    bool added = false;
    bool removed = false;
    // A desktop without a notification area holds no icon.
    bool reachable = true;
    uint32_t id = 0;
    std::string tip;
    WindowHandle owner;
    uint32_t callback_message = 0;
    ScreenPoint pointer;
};

// Records the icon and lets a test act with the pointer on it.
class RecordingTrayIcon : public TrayIcon {
public:
    explicit RecordingTrayIcon(std::shared_ptr<HeadlessTrayState> state)
        : state_(std::move(state)) {}

    bool Add(WindowHandle owner, uint32_t callback_message, uint32_t id,
             const std::string& tip) override {
        if (state_->added && !state_->removed) {
            return false;
        }
        *state_ = {true, false, state_->reachable, id,
                   tip,  owner, callback_message,  state_->pointer};
        return true;
    }
    void Remove() override {
        if (state_->added) {
            state_->removed = true;
        }
    }
    bool IsReachable() const override {
        return state_->added && !state_->removed && state_->reachable;
    }
    ScreenPoint LastPointer() const override { return state_->pointer; }

private:
    std::shared_ptr<HeadlessTrayState> state_;
};

// Posts what the pointer did on the icon to its owner, as a desktop icon does; false when no
// icon is shown.
inline bool ActOnTrayIcon(const HeadlessTrayState& state, intptr_t pointer,
                          uint32_t id_override = 0) {
    if (!state.added || state.removed) {
        return false;
    }
    return PostMessage(state.owner, state.callback_message,
                       id_override != 0 ? id_override : state.id, pointer);
}

}  // namespace torvex::platform
