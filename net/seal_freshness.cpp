#include "net/seal_freshness.h"

#include <string>
#include <utility>

#include "foundation/text_helpers.h"

namespace torvex {

SealFreshness::SealFreshness(std::function<int64_t()> now) : now_(std::move(now)) {}

bool SealFreshness::Take(std::string_view from, const SealStamp& stamp) {
    // Each run of a sender is a sender of its own to the window.
    const std::string sender = ToUpper(from) + " " + std::to_string(stamp.run);
    return taken_.Admit(sender, stamp.sent_ms, stamp.number, now_());
}

bool SealFreshness::Recent(const SealStamp& stamp) const {
    return !taken_.IsStale(stamp.sent_ms, now_());
}

}  // namespace torvex
