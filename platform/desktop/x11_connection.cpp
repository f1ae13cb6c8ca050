#include "platform/desktop/x11_connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace torvex::platform {
namespace {

std::mutex handler_lock;
XErrorHandler previous_handler = nullptr;
bool handler_installed = false;
// Each open connection of ours with its errors not yet taken.
std::vector<std::pair<Display*, int>> connections;

int OnError(Display* display, XErrorEvent* error) {
    {
        std::lock_guard lock(handler_lock);
        const auto ours = std::find_if(connections.begin(), connections.end(),
                                       [&](const auto& entry) { return entry.first == display; });
        if (ours != connections.end()) {
            ++ours->second;
            char text[128] = {};
            XGetErrorText(display, error->error_code, text, sizeof text - 1);
            LogLine(std::string("X error on a connection of our own: ") + text + " (request " +
                    std::to_string(error->request_code) + "." + std::to_string(error->minor_code) +
                    ")");
            return 0;
        }
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

X11Connection::X11Connection(const char* display_name) {
    display_ = XOpenDisplay(display_name);
    if (display_ == nullptr) {
        return;
    }
    std::lock_guard lock(handler_lock);
    if (!handler_installed) {
        previous_handler = XSetErrorHandler(OnError);
        handler_installed = true;
    }
    connections.emplace_back(display_, 0);
}

X11Connection::~X11Connection() {
    if (display_ == nullptr) {
        return;
    }
    XCloseDisplay(display_);
    std::lock_guard lock(handler_lock);
    const auto ours = std::find_if(connections.begin(), connections.end(),
                                   [&](const auto& entry) { return entry.first == display_; });
    if (ours != connections.end()) {
        connections.erase(ours);
    }
}

int X11Connection::SyncErrors() {
    XSync(display_, False);
    std::lock_guard lock(handler_lock);
    for (auto& [display, errors] : connections) {
        if (display == display_) {
            return std::exchange(errors, 0);
        }
    }
    return 0;
}

}  // namespace torvex::platform
