#pragma once

struct _XDisplay;

namespace torvex::platform {

// A connection of the program's own to the X server that DISPLAY (or a given name) names, for code
// that talks to the server from a thread of its own. Errors on it are counted and logged instead of
// ending the program, as Xlib's default would; other connections' errors are left to their own.
class X11Connection {
public:
    // display_name: the X display to open (":5"); null for the one DISPLAY names.
    explicit X11Connection(const char* display_name = nullptr);
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Null when there is no X server to talk to.
    _XDisplay* Get() const { return display_; }
    // Waits until the server has handled every request so far; the number of errors they
    // caused since the last call.
    int SyncErrors();

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace torvex::platform
