#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "im/net_clock.h"

namespace torvex::test {

// The network library's clock for tests: time stands still unless the test moves it, and a
// pause is noted ("sleep 1200") and moves the time on instead of being slept.
class RecordingNetClock final : public NetClock {
public:
    TimePoint Now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void Sleep(std::chrono::milliseconds duration) override {
        std::lock_guard lock(mutex_);
        journal_.push_back("sleep " + std::to_string(duration.count()));
        now_ += duration;
    }

    void Advance(std::chrono::milliseconds step) {
        std::lock_guard lock(mutex_);
        now_ += step;
    }

    std::vector<std::string> Journal() const {
        std::lock_guard lock(mutex_);
        return journal_;
    }

    void ClearJournal() {
        std::lock_guard lock(mutex_);
        journal_.clear();
    }

private:
    mutable std::mutex mutex_;
    TimePoint now_ = std::chrono::steady_clock::now();
    std::vector<std::string> journal_;
};

}  // namespace torvex::test
