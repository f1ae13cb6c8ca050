#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace torvex {

// Wait without a time-out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A manual-reset event: once set it stays signalled, releasing every waiter, until Reset.
class EventHandle {
public:
    EventHandle() = default;
    virtual ~EventHandle() = default;

    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event was (or became) signalled, false when the time-out ran out first.
    bool Wait(uint32_t timeout_ms = kInfinite) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace torvex
