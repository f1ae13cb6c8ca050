#include "platform/window_handle.h"

#include <utility>

#include "platform/loop.h"

namespace torvex::platform {

bool PostMessage(WindowHandle window, uint32_t id, uintptr_t wparam, intptr_t lparam,
                 Payload payload) {
    if (window.IsNull()) {
        return false;
    }
    return window.GetLoop()->PostMessage(window, Message{id, wparam, lparam, std::move(payload)});
}

bool IsWindow(WindowHandle window) {
    return !window.IsNull() && window.GetLoop()->IsWindow(window);
}

}  // namespace torvex::platform
