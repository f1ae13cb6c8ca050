#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/loop.h"

namespace torvex::platform {

// The loop without a display: its own queue, and timers kept against a clock. Run waits for
// either like any loop; tests can instead drain it with RunPending and, with a clock of their
// own, fire timers without waiting.
class HeadlessLoop : public Loop {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    HeadlessLoop() : HeadlessLoop(std::chrono::steady_clock::now) {}
    explicit HeadlessLoop(Clock clock) : clock_(std::move(clock)) {}

    int Run() override;

    // Loop thread. Delivers what is queued and fires the timers that are due by the clock,
    // until neither is left or a Quit is delivered (the next Run then returns at once).
    // Returns how many messages, Quits and timer firings there were.
    std::size_t RunPending();

protected:
    void WakeUp() override;
    void Stop(int code) override;
    void StartTimer(TimerKey key, std::chrono::milliseconds interval, TimerMode mode) override;
    bool StopTimer(TimerKey key) override;
    void StopTimers(uint64_t window) override;

private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds interval;
        TimerMode mode;
    };
    using Timers = std::map<TimerKey, Timer>;

    // The timer due first; end() when there is none.
    Timers::iterator NextTimer();
    // Fires the timer that has been due longest; false when none is due.
    bool FireDueTimer();
    // Blocks until something is posted or the next timer is due.
    void Wait();

    Clock clock_;
    Timers timers_;
    std::optional<int> quit_code_;

    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

}  // namespace torvex::platform
