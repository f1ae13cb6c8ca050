#include "platform/desktop/x11_connection.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
// Xlibint.h's min and max macros would rewrite the standard library's functions, here and in the
// files built after this one in a batch.
#undef min
#undef max

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace torvex::platform {
namespace {

std::mutex connections_lock;
// Each open connection of ours with its errors not yet taken.
std::vector<std::pair<Display*, int>> connections;

Bool OnError(Display* display, XErrorEvent* error, xError*) {
    std::lock_guard lock(connections_lock);
    const auto ours = std::find_if(connections.begin(), connections.end(),
                                   [&](const auto& entry) { return entry.first == display; });
    if (ours != connections.end()) {
        ++ours->second;
    }
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text - 1);
    LogLine(std::string("X error on a connection of our own: ") + text + " (request " +
            std::to_string(error->request_code) + "." + std::to_string(error->minor_code) + ")");
    return False;
}

}  // namespace

// Errors are taken on the connection itself, before the process's error handler could see them:
// the toolkit sets its own handler again whenever it traps errors, and drops errors of
// connections that are not its own.
X11Connection::X11Connection(const char* display_name) {
    display_ = XOpenDisplay(display_name);
    if (display_ == nullptr) {
        return;
    }
    for (int code = 1; code < 256; ++code) {
        XESetWireToError(display_, code, OnError);
    }
    std::lock_guard lock(connections_lock);
    connections.emplace_back(display_, 0);
}

X11Connection::~X11Connection() {
    if (display_ == nullptr) {
        return;
    }
    XCloseDisplay(display_);
    std::lock_guard lock(connections_lock);
    const auto ours = std::find_if(connections.begin(), connections.end(),
                                   [&](const auto& entry) { return entry.first == display_; });
    if (ours != connections.end()) {
        connections.erase(ours);
    }
}

int X11Connection::SyncErrors() {
    XSync(display_, False);
    std::lock_guard lock(connections_lock);
    for (auto& [display, errors] : connections) {
        if (display == display_) {
            return std::exchange(errors, 0);
        }
    }
    return 0;
}

}  // namespace torvex::platform
