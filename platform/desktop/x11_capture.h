#pragma once

#include <cstdint>

#include "platform/desktop.h"
#include "platform/desktop/x11_connection.h"

namespace torvex::platform {

// Copies areas of the root window into frames: through a shared-memory segment as large as the
// screen when the server can share memory with us, else through plain image requests.
class X11Capture {
public:
    X11Capture() = default;
    ~X11Capture();

    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    // False when the screen's pixels are not of a layout the screen server serves.
    bool Open(X11Connection& connection);
    void Close();
    const ScreenLayout& Layout() const { return layout_; }
    // area lies inside the screen.
    void Capture(const Rect& area, uint8_t* frame);

private:
    bool AttachSharedMemory(X11Connection& connection);
    void CopyRows(const char* data, int bytes_per_line, const Rect& area, uint8_t* frame) const;

    _XDisplay* display_ = nullptr;
    void* visual_ = nullptr;
    int depth_ = 0;
    ScreenLayout layout_;
    // The shared segment, while attached.
    int shm_id_ = -1;
    char* shm_address_ = nullptr;
    unsigned long shm_segment_ = 0;
};

}  // namespace torvex::platform
