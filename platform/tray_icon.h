#pragma once

#include <cstdint>
#include <string>

#include "platform/html_view.h"
#include "platform/window_handle.h"

namespace torvex::platform {

// What the pointer did on the icon, as the callback message's lparam.
inline constexpr intptr_t kTrayPointerMoved = 0x0200;
inline constexpr intptr_t kTrayLeftButtonUp = 0x0202;
inline constexpr intptr_t kTrayLeftDoubleClick = 0x0203;
inline constexpr intptr_t kTrayRightButtonUp = 0x0205;

// The program's icon in the desktop's notification area. Each thing the pointer does on it is
// posted to the owner window as the callback message, wparam the icon's id and lparam one of the
// kTray values above. Used on the user-interface thread.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // Shows the program's icon with the tip; false when no icon can be made or one is shown
    // already.
    virtual bool Add(WindowHandle owner, uint32_t callback_message, uint32_t id,
                     const std::string& tip) = 0;
    // Nothing when no icon is shown.
    virtual void Remove() = 0;
    // True while a notification area holds the icon, so that the user can reach it.
    virtual bool IsReachable() const = 0;
    // Where the pointer was when it last acted on the icon, for a menu shown at it.
    virtual ScreenPoint LastPointer() const = 0;
};

}  // namespace torvex::platform
