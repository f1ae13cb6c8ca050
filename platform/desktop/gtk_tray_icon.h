#pragma once

#include <cstdint>
#include <string>

#include "platform/tray_icon.h"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GdkEventButton GdkEventButton;

namespace torvex::platform {

// The icon in the notification area of the X desktop (the system-tray protocol), showing the
// windows' default icon. A left click is told only once the double-click time has passed
// without a second click, so that a double-click is never taken for a click as well.
class GtkTrayIcon : public TrayIcon {
public:
    GtkTrayIcon() = default;
    ~GtkTrayIcon() override;

    GtkTrayIcon(const GtkTrayIcon&) = delete;
    GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

    bool Add(WindowHandle owner, uint32_t callback_message, uint32_t id,
             const std::string& tip) override;
    void Remove() override;
    bool IsReachable() const override;
    ScreenPoint LastPointer() const override { return pointer_; }

private:
    static int OnButtonPress(GtkStatusIcon* icon, GdkEventButton* event, void* self);
    static int OnButtonRelease(GtkStatusIcon* icon, GdkEventButton* event, void* self);
    static int OnClickTimeout(void* self);
    void Post(intptr_t pointer);
    void CancelClick();

    GtkStatusIcon* icon_ = nullptr;
    WindowHandle owner_;
    uint32_t message_ = 0;
    uint32_t id_ = 0;
    ScreenPoint pointer_;
    unsigned click_source_ = 0;
    bool in_double_click_ = false;
};

}  // namespace torvex::platform
