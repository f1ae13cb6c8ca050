#pragma once

#include <string>
#include <utility>

#include "commands/core_event.h"
#include "platform/window_handle.h"

namespace torvex {

// The window that shows a contact's desktop is open: the user interface titles it.
class DesktopShareEvent : public CoreEvent {
public:
    DesktopShareEvent(std::string login_id = {}, platform::WindowHandle window = {})
        : CoreEvent(CEV_DESKTOP_SHARE_EVENT), login_id(std::move(login_id)), window(window) {}

    std::string login_id;  // the peer's
    platform::WindowHandle window;
};

}  // namespace torvex
