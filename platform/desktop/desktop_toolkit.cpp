#include "platform/desktop/desktop_toolkit.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/desktop/gtk_widget_trace.h"
#include "platform/desktop/lost_window_guard.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace torvex::platform {
namespace {

constexpr uint16_t kProgramIcon = 128;

// Whether InitDesktopToolkit has run, for the threads that wait for it.
std::mutex toolkit_lock;
std::condition_variable_any toolkit_started;
bool toolkit_ran = false;

void MarkToolkitRun() {
    {
        std::lock_guard lock(toolkit_lock);
        toolkit_ran = true;
    }
    toolkit_started.notify_all();
}

// Every window the program opens shows the program's icon.
void SetProgramIcon() {
    const std::optional<ResourceBytes> png = ProgramResources().Find("ICON", kProgramIcon);
    if (!png) {
        return;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) {
        return;
    }
    const bool loaded = gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (icon != nullptr) {
        gtk_window_set_default_icon(icon);
    } else {
        LogLine("the program's icon cannot be read");
    }
    g_object_unref(loader);
}

}  // namespace

bool InitDesktopToolkit() {
    // Composited pages are not drawn again when a window that covered them goes away on an X
    // server without a compositing manager, leaving parts of the program's window blank. The
    // program's pages gain nothing from compositing; a user's own setting is kept.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    const bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    MarkToolkitRun();
    if (!opened) {
        return false;
    }
    GuardAgainstLostWindows();
    SetProgramIcon();
    StartWidgetTrace();
    return true;
}

bool AwaitDesktopToolkit(const std::stop_token& stop) {
    std::unique_lock lock(toolkit_lock);
    return toolkit_started.wait(lock, stop, [] { return toolkit_ran; });
}

bool HasProgramIcon() {
    GList* icons = gtk_window_get_default_icon_list();
    const bool has = icons != nullptr;
    g_list_free(icons);
    return has;
}

}  // namespace torvex::platform
