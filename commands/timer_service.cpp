/*
 * Turns the periodic firings of a platform timer queue into commands for the owner's worker. Start
 * creates the queue, AddTimer arms a NamedTimer on it, and a firing travels from OnFire through
 * OnTimerFired to Post, on the queue's thread up to that point. AddTimer fails until Start has
 * succeeded. Stop empties the map and gives up the queue, after which Start can create a new one.
 */
#include "commands/timer_service.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "commands/command_worker.h"
#include "commands/timer_command.h"

namespace torvex {

NamedTimer::NamedTimer(TimerService* service, std::string name, int32_t value, uint32_t period_ms)
    : service_(service), period_ms_(period_ms), value_(value), name_(std::move(name)) {}

NamedTimer::~NamedTimer() = default;

bool NamedTimer::Arm(platform::TimerQueue& queue) {
    std::chrono::milliseconds period(period_ms_);
    // The callback holds a bare `this`, so the timer object must outlive its place in the queue;
    // that is why Disarm comes before deletion.
    timer_ = queue.Add([this] { OnFire(); }, period, period);
    if (timer_ != 0) {
        queue_ = &queue;
    }
    return timer_ != 0;
}

void NamedTimer::Disarm() {
    // Set before the removal, so that a firing which begins in between already sees it and posts
    // nothing.
    cancelled_ = true;
    if (timer_ != 0) {
        queue_->Remove(timer_);
    }
    timer_ = 0;
}

void NamedTimer::OnFire() {
    if (!cancelled_ && service_) {
        service_->OnTimerFired(name_, value_);
    }
}

TimerService::TimerService(CommandWorker* owner, platform::Clock& clock)
    : clock_(clock), owner_(owner) {}

TimerService::~TimerService() {
    Stop();
    owner_ = nullptr;
}

bool TimerService::Start() {
    std::lock_guard lock(lock_);
    if (queue_) {
        return true;
    }
    // Kept local until it runs: a failed start leaves queue_ null, and Start can be tried again.
    auto queue = std::make_unique<platform::TimerQueue>(clock_);
    if (!queue->Start()) {
        return false;
    }
    queue_ = std::move(queue);
    return true;
}

bool TimerService::AddTimer(const std::string& name, int32_t value, uint32_t period_ms) {
    std::lock_guard lock(lock_);
    if (!queue_ || timers_.count(name) != 0) {
        return false;
    }
    auto timer = std::make_unique<NamedTimer>(this, name, value, period_ms);
    if (!timer->Arm(*queue_)) {
        return false;
    }
    timers_.emplace(name, std::move(timer));
    return true;
}

bool TimerService::HasTimer(const std::string& name) const {
    std::lock_guard lock(lock_);
    return timers_.contains(name);
}

void TimerService::RemoveTimer(const std::string& name) {
    std::lock_guard lock(lock_);
    auto found = timers_.find(name);
    if (found == timers_.end()) {
        return;
    }
    found->second->Disarm();
    timers_.erase(found);
}

void TimerService::Stop() {
    std::unique_ptr<platform::TimerQueue> queue;
    {
        std::lock_guard lock(lock_);
        for (auto& [name, timer] : timers_) {
            timer->Disarm();
        }
        timers_.clear();
        queue = std::move(queue_);
    }
    // Destroyed after the lock is released, so tearing down the queue holds up no other caller.
    queue.reset();
}

void TimerService::OnTimerFired(const std::string& name, int32_t value) {
    if (owner_) {
        owner_->Post(std::make_unique<TimerCommand>(name, value));
    }
}

}  // namespace torvex
