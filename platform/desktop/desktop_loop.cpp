#include "platform/desktop/desktop_loop.h"

#include <glib.h>

#include "platform/desktop/toolkit_runs.h"

namespace torvex::platform {

struct DesktopLoop::RunningLoop {
    GMainLoop* loop;
    std::optional<int> code;   // set once a Quit has ended it
    std::size_t toolkit_mark;  // the toolkit's runs going on when it began
};

struct DesktopLoop::TimerTag {
    DesktopLoop* loop;
    TimerKey key;
};

DesktopLoop::~DesktopLoop() {
    for (const auto& [key, timer] : timers_) {
        g_source_remove(timer.source);
    }
    std::lock_guard lock(idle_mutex_);
    if (pending_idle_ != 0) {
        g_source_remove(pending_idle_);
    }
}

int DesktopLoop::Run() {
    if (quit_code_) {
        const int code = *quit_code_;
        quit_code_.reset();
        return code;
    }
    RunningLoop running{g_main_loop_new(nullptr, FALSE), std::nullopt, ToolkitRun::Going()};
    running_.push_back(&running);
    g_main_loop_run(running.loop);
    running_.pop_back();
    g_main_loop_unref(running.loop);
    return running.code.value_or(0);
}

void DesktopLoop::WakeUp() {
    std::lock_guard lock(idle_mutex_);
    if (pending_idle_ == 0) {
        pending_idle_ = g_idle_add(OnIdle, this);
    }
}

void DesktopLoop::Stop(int code) {
    // A loop already told to end may still be finishing its current pass; a second Quit is
    // meant for the loop around it.
    for (auto running = running_.rbegin(); running != running_.rend(); ++running) {
        if (!(*running)->code) {
            (*running)->code = code;
            g_main_loop_quit((*running)->loop);
            // The program's end: a menu or dialog still open would keep it from returning. A
            // modal loop's end leaves a box shown above it to the user, who answers it first.
            if (*running == running_.front()) {
                ToolkitRun::CloseFrom((*running)->toolkit_mark);
            }
            return;
        }
    }
    quit_code_ = code;
}

void DesktopLoop::StartTimer(TimerKey key, std::chrono::milliseconds interval, TimerMode mode) {
    StopTimer(key);
    const guint source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), OnTimer, new TimerTag{this, key},
        [](gpointer tag) { delete static_cast<TimerTag*>(tag); });
    timers_.emplace(key, TimerSource{source, mode});
}

bool DesktopLoop::StopTimer(TimerKey key) {
    auto timer = timers_.find(key);
    if (timer == timers_.end()) {
        return false;
    }
    g_source_remove(timer->second.source);
    timers_.erase(timer);
    return true;
}

void DesktopLoop::StopTimers(uint64_t window) {
    for (auto timer = timers_.begin(); timer != timers_.end();) {
        if (timer->first.window == window) {
            g_source_remove(timer->second.source);
            timer = timers_.erase(timer);
        } else {
            ++timer;
        }
    }
}

int DesktopLoop::OnIdle(void* data) {
    auto* self = static_cast<DesktopLoop*>(data);
    {
        std::lock_guard lock(self->idle_mutex_);
        self->pending_idle_ = 0;
    }
    // One message per idle callback: a handler that runs a nested loop must not hold up the
    // messages behind it, and a new idle source is already waiting for them.
    self->DeliverNext();
    return G_SOURCE_REMOVE;
}

int DesktopLoop::OnTimer(void* data) {
    const auto* tag = static_cast<const TimerTag*>(data);
    DesktopLoop* self = tag->loop;
    const TimerKey key = tag->key;
    auto timer = self->timers_.find(key);
    if (timer == self->timers_.end()) {
        return G_SOURCE_REMOVE;
    }
    // A one-shot timer is forgotten before its message, so the handler may start it again.
    const bool once = timer->second.mode == TimerMode::kOnce;
    if (once) {
        self->timers_.erase(timer);
    }
    self->DeliverTimer(key);
    return once ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace torvex::platform
