#pragma once

#include <cstdint>

#include "platform/message.h"

namespace torvex::platform {

class Loop;

// Names one window of a loop, and keeps naming it after the window is gone: a handle is never
// reused, so a stale one reaches nobody rather than a newer window. Plain value, safe to copy
// and to keep on any thread. The default handle names no window.
class WindowHandle {
public:
    WindowHandle() = default;

    bool IsNull() const { return loop_ == nullptr; }
    // The loop the window lives on; null for the null handle.
    Loop* GetLoop() const { return loop_; }

    friend bool operator==(const WindowHandle&, const WindowHandle&) = default;

private:
    friend class Loop;
    WindowHandle(Loop* loop, uint64_t id) : loop_(loop), id_(id) {}

    Loop* loop_ = nullptr;
    uint64_t id_ = 0;
};

// Any thread; the window's loop must still exist. Queues the message behind everything posted to
// that loop before and returns at once. False, and the payload destroyed, when the window does
// not exist; a window destroyed before the message's turn never sees it, and the payload is
// destroyed then.
bool PostMessage(WindowHandle window, uint32_t id, uintptr_t wparam, intptr_t lparam,
                 Payload payload = {});

// Any thread: true while the window exists.
bool IsWindow(WindowHandle window);

}  // namespace torvex::platform
