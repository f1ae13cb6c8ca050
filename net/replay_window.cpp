#include "net/replay_window.h"

#include <algorithm>

namespace torvex {

bool ReplayWindow::Admit(std::string_view sender, int64_t sent_ms, uint64_t number,
                         int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (Stale(sent_ms, now_ms)) {
        return false;
    }
    const auto found = senders_.find(sender);
    if (found == senders_.end()) {
        if (!MakeRoom(now_ms)) {
            return false;
        }
        senders_.emplace(std::string(sender), Seen{number, 1, sent_ms});
        return true;
    }
    Seen& seen = found->second;
    if (number > seen.highest) {
        const uint64_t ahead = number - seen.highest;
        seen.below = ahead >= kSpan ? 1 : (seen.below << ahead) | 1;
        seen.highest = number;
    } else {
        const uint64_t behind = seen.highest - number;
        if (behind >= kSpan || ((seen.below >> behind) & 1) != 0) {
            return false;
        }
        seen.below |= uint64_t{1} << behind;
    }
    seen.newest_ms = std::max(seen.newest_ms, sent_ms);
    return true;
}

void ReplayWindow::Clear() {
    std::lock_guard lock(mutex_);
    senders_.clear();
}

bool ReplayWindow::Stale(int64_t sent_ms, int64_t now_ms) const {
    return sent_ms < now_ms - limits_.max_age_ms || sent_ms > now_ms + limits_.max_ahead_ms;
}

bool ReplayWindow::MakeRoom(int64_t now_ms) {
    if (senders_.size() < kMostSenders) {
        return true;
    }
    std::erase_if(senders_,
                  [&](const auto& entry) { return Stale(entry.second.newest_ms, now_ms); });
    return senders_.size() < kMostSenders;
}

}  // namespace torvex
