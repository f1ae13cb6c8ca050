#include "platform/desktop/other_copies.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cstring>

namespace torvex::platform {
namespace {

// The top-level windows of the programs: those the window manager lists, else the root's
// children, as there is no window manager to list them.
std::vector<Window> TopLevelWindows(Display* display) {
    const Window root = DefaultRootWindow(display);
    std::vector<Window> windows;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &items, &left, &value) == Success &&
        value != nullptr && format == 32) {
        // Format 32 comes as longs whatever the width of a long.
        const auto* listed = reinterpret_cast<const unsigned long*>(value);
        windows.assign(listed, listed + items);
    }
    if (value != nullptr) {
        XFree(value);
    }
    if (!windows.empty()) {
        return windows;
    }
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window unused = 0;
    if (XQueryTree(display, root, &unused, &parent, &children, &count) != 0 &&
        children != nullptr) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

// The process that shows the window, as its toolkit names it; 0 when it names none.
long WindowProcess(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &left, &value) == Success &&
        value != nullptr && format == 32 && items == 1) {
        pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(value));
    }
    if (value != nullptr) {
        XFree(value);
    }
    return pid;
}

bool HasWindowClass(Display* display, Window window, const char* program_class) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return false;
    }
    const bool same = hint.res_class != nullptr && std::strcmp(hint.res_class, program_class) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return same;
}

}  // namespace

std::vector<Rect> OtherCopiesWindows(_GdkDisplay* gdk_display) {
    std::vector<Rect> shown;
    const char* program_class = gdk_get_program_class();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display) || program_class == nullptr) {
        return shown;
    }
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    const Window root = DefaultRootWindow(display);
    // The other programs' windows come and go meanwhile: one gone is passed over.
    gdk_x11_display_error_trap_push(gdk_display);
    for (const Window window : TopLevelWindows(display)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 ||
            attributes.map_state != IsViewable || attributes.override_redirect != False) {
            continue;
        }
        const long pid = WindowProcess(display, window);
        if (pid == 0 || pid == static_cast<long>(::getpid()) ||
            !HasWindowClass(display, window, program_class)) {
            continue;
        }
        int x = 0;
        int y = 0;
        Window child = 0;
        if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) != 0) {
            shown.push_back({x, y, x + attributes.width, y + attributes.height});
        }
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return shown;
}

}  // namespace torvex::platform
