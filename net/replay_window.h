#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace torvex {

// Whether a notice whose code proves its sender is fresh as well: stamped lately by its sender,
// with a number the window has not seen from that sender. A copy of a notice caught on the way and
// sent again is refused, however well its code holds.
//
// Each sender numbers its notices upwards, and a later run of a sender goes on above where the
// last one stopped (a sender that starts each run from its clock's milliseconds does). The window
// keeps, per sender, the highest number taken and which of the kSpan numbers below it came; one
// further below counts as seen. Times are milliseconds since 1970 on the sender's clock as the
// receiver reckons it: a notice stamped more than max_age before now, or more than max_ahead
// after, is stale.
//
// Memory is bounded: a sender whose newest notice is stale is forgotten (everything it ever sent
// is refused for its time anyway), and while kMostSenders are remembered and none of them is stale,
// a new sender is refused. Any thread.
class ReplayWindow {
public:
    static constexpr std::size_t kMostSenders = 4096;
    static constexpr uint64_t kSpan = 64;

    struct Limits {
        int64_t max_age_ms = 120000;
        int64_t max_ahead_ms = 120000;
    };

    ReplayWindow() = default;
    explicit ReplayWindow(Limits limits) : limits_(limits) {}

    // True when the notice is fresh; it then counts as seen.
    bool Admit(std::string_view sender, int64_t sent_ms, uint64_t number, int64_t now_ms);
    // Forgets every sender.
    void Clear();
    // Whether a notice stamped so would be stale now; nothing counts as seen.
    bool IsStale(int64_t sent_ms, int64_t now_ms) const { return Stale(sent_ms, now_ms); }

private:
    struct Seen {
        uint64_t highest = 0;
        // Bit i: number highest - i came.
        uint64_t below = 0;
        // The latest stamp among the notices taken.
        int64_t newest_ms = 0;
    };

    bool Stale(int64_t sent_ms, int64_t now_ms) const;
    // Room for one more sender; false when every one remembered is still live.
    bool MakeRoom(int64_t now_ms);

    Limits limits_;
    std::mutex mutex_;
    std::map<std::string, Seen, std::less<>> senders_;
};

}  // namespace torvex
