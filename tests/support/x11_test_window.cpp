#include "tests/support/x11_test_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <bit>

namespace torvex::test {

using platform::Rect;

X11TestWindow::X11TestWindow(const Rect& area, const char* display_name)
    : connection_(display_name) {
    Display* display = connection_.Get();
    if (display == nullptr) {
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = KeyPressMask | ButtonPressMask | ExposureMask;
    window_ =
        XCreateWindow(display, DefaultRootWindow(display), area.left, area.top,
                      static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()), 0,
                      CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, window_);
    XSync(display, False);
}

X11TestWindow::~X11TestWindow() {
    Display* display = connection_.Get();
    if (display == nullptr) {
        return;
    }
    if (wallpaper_ != 0) {
        const Window root = DefaultRootWindow(display);
        XDeleteProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False));
        XSetWindowBackgroundPixmap(display, root, None);
        XClearWindow(display, root);
        XFreePixmap(display, wallpaper_);
    }
    if (window_ != 0) {
        XDestroyWindow(display, window_);
    }
    XSync(display, False);
}

unsigned long X11TestWindow::PixelOf(uint32_t rgb) const {
    const Visual* visual = DefaultVisual(connection_.Get(), DefaultScreen(connection_.Get()));
    const auto component = [](uint32_t value, unsigned long mask) {
        const int shift = std::countr_zero(mask);
        const unsigned long max = mask >> shift;
        return (value * max / 255) << shift;
    };
    return component((rgb >> 16) & 255, visual->red_mask) |
           component((rgb >> 8) & 255, visual->green_mask) |
           component(rgb & 255, visual->blue_mask);
}

void X11TestWindow::Fill(const Rect& part, uint32_t rgb) {
    Display* display = connection_.Get();
    GC gc = XCreateGC(display, window_, 0, nullptr);
    XSetForeground(display, gc, PixelOf(rgb));
    XFillRectangle(display, window_, gc, part.left, part.top, static_cast<unsigned>(part.Width()),
                   static_cast<unsigned>(part.Height()));
    XFreeGC(display, gc);
    XSync(display, False);
}

void X11TestWindow::ShowCursor(unsigned int shape) {
    Display* display = connection_.Get();
    XDefineCursor(display, window_, XCreateFontCursor(display, shape));
    XSync(display, False);
}

void X11TestWindow::Focus() {
    Display* display = connection_.Get();
    XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    XSync(display, False);
}

template <class Result, class Take>
std::optional<Result> X11TestWindow::Next(std::chrono::milliseconds limit, Take take) {
    Display* display = connection_.Get();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (std::optional<Result> result = take(event)) {
                return result;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(left.count()));
    }
}

std::optional<std::string> X11TestWindow::NextKey(std::chrono::milliseconds limit) {
    return Next<std::string>(limit, [](XEvent& event) -> std::optional<std::string> {
        char text[16] = {};
        KeySym keysym = 0;
        // Modifier keys type nothing.
        const int length = event.type == KeyPress
                               ? XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr)
                               : 0;
        if (length > 0) {
            return std::string(text, static_cast<std::size_t>(length));
        }
        return std::nullopt;
    });
}

std::optional<X11TestWindow::Click> X11TestWindow::NextClick(std::chrono::milliseconds limit) {
    return Next<Click>(limit, [](XEvent& event) -> std::optional<Click> {
        if (event.type != ButtonPress) {
            return std::nullopt;
        }
        return Click{event.xbutton.x, event.xbutton.y, event.xbutton.button};
    });
}

void X11TestWindow::SetWallpaper(uint32_t rgb) {
    Display* display = connection_.Get();
    const Window root = DefaultRootWindow(display);
    wallpaper_ =
        XCreatePixmap(display, root, 16, 16,
                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    GC gc = XCreateGC(display, wallpaper_, 0, nullptr);
    XSetForeground(display, gc, PixelOf(rgb));
    XFillRectangle(display, wallpaper_, gc, 0, 0, 16, 16);
    XFreeGC(display, gc);
    const unsigned long id = wallpaper_;
    XChangeProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSetWindowBackgroundPixmap(display, root, wallpaper_);
    XClearWindow(display, root);
    XSync(display, False);
}

void X11TestWindow::SetScreenSaverTimeout(int seconds) {
    Display* display = connection_.Get();
    int timeout = 0;
    int interval = 0;
    int prefer_blanking = 0;
    int allow_exposures = 0;
    XGetScreenSaver(display, &timeout, &interval, &prefer_blanking, &allow_exposures);
    XSetScreenSaver(display, seconds, interval, prefer_blanking, allow_exposures);
    XSync(display, False);
}

int X11TestWindow::ScreenSaverTimeout() {
    int timeout = 0;
    int interval = 0;
    int prefer_blanking = 0;
    int allow_exposures = 0;
    XGetScreenSaver(connection_.Get(), &timeout, &interval, &prefer_blanking, &allow_exposures);
    return timeout;
}

}  // namespace torvex::test
