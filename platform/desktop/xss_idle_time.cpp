#include "platform/desktop/xss_idle_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>

namespace torvex::platform {

std::chrono::milliseconds XssIdleTime::SinceLastInput() {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) {
        return std::chrono::milliseconds(0);
    }
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    int event_base = 0;
    int error_base = 0;
    if (XScreenSaverQueryExtension(display, &event_base, &error_base) == 0) {
        return std::chrono::milliseconds(0);
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) {
        return std::chrono::milliseconds(0);
    }
    std::chrono::milliseconds idle(0);
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0) {
        idle = std::chrono::milliseconds(info->idle);
    }
    XFree(info);
    return idle;
}

}  // namespace torvex::platform
