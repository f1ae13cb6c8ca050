#pragma once

#include <chrono>

namespace torvex {

// How the network library tells the time and pauses for the waits it makes on purpose: the
// pause between two connection attempts that come too close, and between a gateway's retries.
// Tests give it a clock that records the pauses instead of sleeping them.
class NetClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~NetClock() = default;

    virtual TimePoint Now() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The machine's monotonic clock and real sleeps.
NetClock& SystemNetClock();

}  // namespace torvex
