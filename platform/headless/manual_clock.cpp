#include "platform/headless/manual_clock.h"

#include <algorithm>

namespace torvex::platform {

// Its state is guarded by the clock's lock, taken after the sleeping thread's own lock.
class ManualClock::ManualSleeper final : public Sleeper {
public:
    explicit ManualSleeper(ManualClock& clock) : clock_(clock) {
        std::lock_guard lock(clock_.mutex_);
        clock_.sleepers_.insert(this);
    }

    ~ManualSleeper() override {
        std::lock_guard lock(clock_.mutex_);
        clock_.sleepers_.erase(this);
        clock_.changed_.notify_all();
    }

    void SleepUntil(std::unique_lock<std::mutex>& lock, TimePoint deadline) override {
        std::unique_lock guard(clock_.mutex_);
        asleep_ = false;
        if (!woken_ && clock_.now_ < deadline) {
            deadline_ = deadline;
            asleep_ = true;
            clock_.changed_.notify_all();
            // Released only now, with the clock's lock held, so a Wake cannot slip in unseen.
            lock.unlock();
            clock_.changed_.wait(guard, [&] { return woken_ || clock_.now_ >= deadline_; });
            asleep_ = false;
        }
        woken_ = false;
        guard.unlock();
        if (!lock.owns_lock()) {
            lock.lock();
        }
    }

    void Wake() override {
        std::lock_guard lock(clock_.mutex_);
        woken_ = true;
        clock_.changed_.notify_all();
    }

    // Nothing left to do until the clock moves on.
    bool Idle() const { return asleep_ && !woken_ && deadline_ > clock_.now_; }

private:
    ManualClock& clock_;
    // A thread that has not slept yet has had nothing to do: whatever it is given wakes it.
    bool asleep_ = true;
    bool woken_ = false;
    TimePoint deadline_ = TimePoint::max();
};

Clock::TimePoint ManualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::unique_ptr<Sleeper> ManualClock::NewSleeper() {
    return std::make_unique<ManualSleeper>(*this);
}

void ManualClock::Advance(std::chrono::milliseconds step) {
    std::unique_lock guard(mutex_);
    now_ += step;
    changed_.notify_all();
    changed_.wait(guard, [this] { return AllAsleep(); });
}

bool ManualClock::AllAsleep() const {
    return std::all_of(sleepers_.begin(), sleepers_.end(),
                       [](const ManualSleeper* sleeper) { return sleeper->Idle(); });
}

}  // namespace torvex::platform
