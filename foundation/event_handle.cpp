#include "foundation/event_handle.h"

#include <chrono>

namespace torvex {

void EventHandle::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void EventHandle::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool EventHandle::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool EventHandle::Wait(uint32_t timeout_ms) const {
    std::unique_lock lock(mutex_);
    if (timeout_ms == kInfinite) {
        changed_.wait(lock, [this] { return signalled_; });
        return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [this] { return signalled_; });
}

}  // namespace torvex
