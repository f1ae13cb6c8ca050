#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace torvex {

// Start values for the port searches, drawn from a fresh generator seeded with the time in whole
// seconds: every draw within one second gives the same value.
class RandomSource {
public:
    // Seconds since 1 January 1970 (UTC).
    using Clock = std::function<uint32_t()>;

    static uint32_t SystemSeconds();

    explicit RandomSource(Clock clock = SystemSeconds) : clock_(std::move(clock)) {}
    virtual ~RandomSource() = default;

    // A value in [low, high]: the first output of a generator seeded with the stored seed, which
    // is the current time when reseed is set.
    int Draw(int low, int high, bool reseed);

private:
    Clock clock_;
    uint32_t seed_ = 0;
};

}  // namespace torvex
