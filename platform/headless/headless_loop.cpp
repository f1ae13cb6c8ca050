#include "platform/headless/headless_loop.h"

#include <algorithm>

namespace torvex::platform {

int HeadlessLoop::Run() {
    while (!quit_code_) {
        if (!DeliverNext() && !FireDueTimer()) {
            Wait();
        }
    }
    const int code = *quit_code_;
    quit_code_.reset();
    return code;
}

std::size_t HeadlessLoop::RunPending() {
    std::size_t handled = 0;
    while (!quit_code_ && (DeliverNext() || FireDueTimer())) {
        ++handled;
    }
    return handled;
}

void HeadlessLoop::WakeUp() {
    {
        std::lock_guard lock(wake_mutex_);
        woken_ = true;
    }
    wake_.notify_one();
}

void HeadlessLoop::Stop(int code) {
    quit_code_ = code;
}

void HeadlessLoop::StartTimer(TimerKey key, std::chrono::milliseconds interval, TimerMode mode) {
    timers_.insert_or_assign(key, Timer{clock_() + interval, interval, mode});
}

bool HeadlessLoop::StopTimer(TimerKey key) {
    return timers_.erase(key) != 0;
}

void HeadlessLoop::StopTimers(uint64_t window) {
    std::erase_if(timers_, [window](const auto& entry) { return entry.first.window == window; });
}

HeadlessLoop::Timers::iterator HeadlessLoop::NextTimer() {
    return std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.second.due < b.second.due;
    });
}

bool HeadlessLoop::FireDueTimer() {
    const auto now = clock_();
    auto due = NextTimer();
    if (due == timers_.end() || due->second.due > now) {
        return false;
    }
    const TimerKey key = due->first;
    // Like a window timer, one that fell behind fires once and goes on from now, rather than
    // firing for every period it missed.
    if (due->second.mode == TimerMode::kOnce) {
        timers_.erase(due);
    } else {
        due->second.due = now + due->second.interval;
    }
    DeliverTimer(key);
    return true;
}

void HeadlessLoop::Wait() {
    std::unique_lock lock(wake_mutex_);
    auto woken = [this] { return woken_; };
    auto next = NextTimer();
    if (next == timers_.end()) {
        wake_.wait(lock, woken);
    } else {
        wake_.wait_for(lock, next->second.due - clock_(), woken);
    }
    woken_ = false;
}

}  // namespace torvex::platform
