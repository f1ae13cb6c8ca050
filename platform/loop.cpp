#include "platform/loop.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace torvex::platform {
namespace {

// The shortest and longest period a window timer runs with; a zero period would keep the loop
// busy firing it.
constexpr std::chrono::milliseconds kShortestTimer{10};
constexpr std::chrono::milliseconds kLongestTimer{std::numeric_limits<uint32_t>::max()};

}  // namespace

void Loop::Quit(int code) {
    Enqueue(Queued{0, code, {}});
}

WindowHandle Loop::AddWindow(MessageTarget& target) {
    std::lock_guard lock(windows_mutex_);
    const uint64_t id = ++last_window_id_;
    windows_.emplace(id, &target);
    return WindowHandle(this, id);
}

void Loop::RemoveWindow(WindowHandle window) {
    {
        std::lock_guard lock(windows_mutex_);
        if (window.loop_ != this || windows_.erase(window.id_) == 0) {
            return;
        }
    }
    StopTimers(window.id_);
}

bool Loop::IsWindow(WindowHandle window) const {
    std::lock_guard lock(windows_mutex_);
    return window.loop_ == this && windows_.contains(window.id_);
}

bool Loop::PostMessage(WindowHandle window, Message message) {
    if (!IsWindow(window)) {
        return false;
    }
    Enqueue(Queued{window.id_, 0, std::move(message)});
    return true;
}

bool Loop::SetTimer(WindowHandle window, uint32_t id, std::chrono::milliseconds interval,
                    TimerMode mode) {
    if (!IsWindow(window)) {
        return false;
    }
    StartTimer(TimerKey{window.id_, id}, std::clamp(interval, kShortestTimer, kLongestTimer), mode);
    return true;
}

bool Loop::KillTimer(WindowHandle window, uint32_t id) {
    return window.loop_ == this && StopTimer(TimerKey{window.id_, id});
}

bool Loop::DeliverNext() {
    Queued item;
    {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty()) {
            return false;
        }
        item = std::move(queue_.front());
        queue_.pop_front();
        // Wake up for the rest before delivering: the handler may run a nested loop, and that
        // one has to go on delivering.
        if (!queue_.empty()) {
            WakeUp();
        }
    }
    if (item.window == 0) {
        Stop(item.quit_code);
    } else {
        Deliver(item.window, item.message);
    }
    return true;
}

void Loop::DeliverTimer(TimerKey key) {
    Message message{kTimerMessage, key.id, 0, {}};
    Deliver(key.window, message);
}

void Loop::Enqueue(Queued item) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(item));
    if (queue_.size() == 1) {
        WakeUp();
    }
}

void Loop::Deliver(uint64_t window, Message& message) {
    MessageTarget* target = nullptr;
    {
        std::lock_guard lock(windows_mutex_);
        auto found = windows_.find(window);
        if (found == windows_.end()) {
            return;
        }
        target = found->second;
    }
    // Windows are removed only on this thread, so the target stays valid for the call.
    target->OnMessage(message);
}

}  // namespace torvex::platform
