#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "net/peer_seal.h"
#include "net/replay_window.h"

namespace torvex {

// Whether a sealed document is fresh: stamped lately on its sender's clock, and not taken before
// from that run of its sender. A document caught on the way and sent again is refused however
// well its seal holds: within the window by its number, after it by its time.
//
// The clocks of two users' machines may stand apart, so the window reaches kWindowMs either way
// of this machine's clock. Each run of a sender numbers what it seals upwards from 1, and a later
// run (another start, or the account's copy on another machine) draws another run number, so no
// run's numbers stand below another's. Any thread.
class SealFreshness {
public:
    static constexpr int64_t kWindowMs = 3 * 60 * 1000;

    // now: this machine's clock, in milliseconds since 1970.
    explicit SealFreshness(std::function<int64_t()> now);

    // For a seal that holds, from the sender of that login: true when the document is fresh; it
    // then counts as taken.
    bool Take(std::string_view from, const SealStamp& stamp);
    // Whether the stamp's time lies within the window; nothing counts as taken. For a seal that
    // cannot be judged yet.
    bool Recent(const SealStamp& stamp) const;

private:
    const std::function<int64_t()> now_;
    ReplayWindow taken_{{.max_age_ms = kWindowMs, .max_ahead_ms = kWindowMs}};
};

}  // namespace torvex
