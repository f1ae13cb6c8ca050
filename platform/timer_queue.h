#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace torvex::platform {

// Timers whose callbacks run, one at a time and in deadline order, on one thread of the queue's
// own. Removing a timer is final: when Remove returns, its callback is not running and never runs
// again, so the callback may use anything that lives until the removal.
class TimerQueue {
public:
    using TimerId = uint64_t;
    // Runs on the queue's thread and must not throw. It may add and remove timers, its own
    // included, but must not destroy the queue.
    using Callback = std::function<void()>;

    explicit TimerQueue(Clock& clock = MonotonicClock());
    // Waits for a firing in progress to return and ends the thread; the timers still armed never
    // fire again.
    ~TimerQueue();

    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Starts the queue's thread. False when it cannot be created, or was started before.
    bool Start();

    // Arms a timer that first fires `due` from now and then every `period`; a zero period fires
    // once. Answers the timer's id (never 0), or 0 for an empty callback.
    TimerId Add(Callback callback, std::chrono::milliseconds due, std::chrono::milliseconds period);

    // Disarms a timer, waiting for a firing of it in progress to return. Called from the timer's
    // own callback it cannot wait for itself: it then only cancels the later firings. False when
    // no timer has that id.
    bool Remove(TimerId id);

private:
    struct Timer {
        // Shared with a firing in progress, which may outlive a removal from the callback itself.
        std::shared_ptr<const Callback> callback;
        Clock::TimePoint deadline;
        std::chrono::milliseconds period;
    };
    using Deadline = std::pair<Clock::TimePoint, TimerId>;

    void Run();
    // Takes the first timer off the deadline order and puts it back for its next firing.
    std::shared_ptr<const Callback> TakeDue(Clock::TimePoint now);

    Clock& clock_;
    std::mutex mutex_;
    std::unique_ptr<Sleeper> sleeper_;
    std::map<TimerId, Timer> timers_;
    // Ties fall to the older timer.
    std::set<Deadline> deadlines_;
    TimerId next_id_ = 1;
    TimerId firing_ = 0;  // the timer whose callback runs now, 0 for none
    std::condition_variable fired_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace torvex::platform
