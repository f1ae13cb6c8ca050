#include "platform/timer_queue.h"

#include <system_error>

namespace torvex::platform {

TimerQueue::TimerQueue(Clock& clock) : clock_(clock), sleeper_(clock.NewSleeper()) {}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        sleeper_->Wake();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool TimerQueue::Start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        return false;
    }
    try {
        thread_ = std::thread(&TimerQueue::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

TimerQueue::TimerId TimerQueue::Add(Callback callback, std::chrono::milliseconds due,
                                    std::chrono::milliseconds period) {
    if (!callback) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    TimerId id = next_id_++;
    Clock::TimePoint deadline = clock_.Now() + due;
    timers_.emplace(id,
                    Timer{std::make_shared<const Callback>(std::move(callback)), deadline, period});
    deadlines_.emplace(deadline, id);
    sleeper_->Wake();
    return id;
}

bool TimerQueue::Remove(TimerId id) {
    std::unique_lock lock(mutex_);
    auto found = timers_.find(id);
    if (found == timers_.end()) {
        return false;
    }
    deadlines_.erase({found->second.deadline, id});
    timers_.erase(found);
    if (std::this_thread::get_id() != thread_.get_id()) {
        fired_.wait(lock, [&] { return firing_ != id; });
    }
    return true;
}

void TimerQueue::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (deadlines_.empty()) {
            sleeper_->SleepUntil(lock, Clock::TimePoint::max());
            continue;
        }
        Clock::TimePoint now = clock_.Now();
        auto [deadline, id] = *deadlines_.begin();
        if (now < deadline) {
            sleeper_->SleepUntil(lock, deadline);
            continue;
        }
        std::shared_ptr<const Callback> callback = TakeDue(now);
        firing_ = id;
        lock.unlock();
        (*callback)();
        lock.lock();
        firing_ = 0;
        fired_.notify_all();
    }
}

std::shared_ptr<const TimerQueue::Callback> TimerQueue::TakeDue(Clock::TimePoint now) {
    auto [deadline, id] = *deadlines_.begin();
    deadlines_.erase(deadlines_.begin());
    Timer& timer = timers_.at(id);
    if (timer.period.count() > 0) {
        // After a stall (a suspended machine) the missed firings are not made up in a burst.
        Clock::TimePoint next = deadline + timer.period;
        if (next <= now) {
            next = now + timer.period;
        }
        timer.deadline = next;
        deadlines_.emplace(next, id);
    }
    return timer.callback;
}

}  // namespace torvex::platform
