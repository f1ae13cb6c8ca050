/*
 * Supplies the one process-wide clock, built on first use, that reads the steady clock and blocks
 * the calling thread for its pauses.
 */
#include "im/net_clock.h"

#include <thread>

namespace torvex {
namespace {

class SteadyNetClock final : public NetClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

NetClock& SystemNetClock() {
    static SteadyNetClock clock;
    return clock;
}

}  // namespace torvex
