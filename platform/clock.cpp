#include "platform/clock.h"

#include <condition_variable>

namespace torvex::platform {
namespace {

class MonotonicSleeper final : public Sleeper {
public:
    void SleepUntil(std::unique_lock<std::mutex>& lock, TimePoint deadline) override {
        auto woken = [this] { return woken_; };
        // A wait until the largest time point may overflow inside the library's conversion.
        if (deadline == TimePoint::max()) {
            changed_.wait(lock, woken);
        } else {
            changed_.wait_until(lock, deadline, woken);
        }
        woken_ = false;
    }

    void Wake() override {
        woken_ = true;
        changed_.notify_one();
    }

private:
    std::condition_variable changed_;
    bool woken_ = false;  // guarded by the sleeping thread's lock
};

class SteadyClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Sleeper> NewSleeper() override { return std::make_unique<MonotonicSleeper>(); }
};

}  // namespace

Clock& MonotonicClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace torvex::platform
