#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "net/replay_window.h"

namespace torvex {
namespace {

constexpr int64_t kNow = 1800000000000;
constexpr int64_t kMinute = 60000;

// One sender's notices in the order they arrive: each taken once, late ones within the span, and
// nothing stale or from too far back.
TEST(ReplayWindowTest, EachNumberIsTakenOnceWithinTheSpanAndTheTime) {
    ReplayWindow window({.max_age_ms = 2 * kMinute, .max_ahead_ms = kMinute});
    struct Case {
        const char* name;
        int64_t sent_ms;
        uint64_t number;
        bool taken;
    };
    const Case cases[] = {
        {"the first", kNow, 10, true},
        {"the same again", kNow, 10, false},
        {"the next", kNow, 11, true},
        {"one that came late", kNow, 9, true},
        {"the late one again", kNow, 9, false},
        {"a jump ahead", kNow, 200, true},
        {"the last one below the span", kNow, 200 - ReplayWindow::kSpan, false},
        {"the last one within the span", kNow, 201 - ReplayWindow::kSpan, true},
        {"one from before the jump", kNow, 11, false},
        {"stamped too long ago", kNow - 2 * kMinute - 1, 300, false},
        {"stamped as long ago as allowed", kNow - 2 * kMinute, 301, true},
        {"stamped too far ahead", kNow + kMinute + 1, 302, false},
        {"stamped as far ahead as allowed", kNow + kMinute, 303, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window.Admit("service", c.sent_ms, c.number, kNow), c.taken) << c.name;
    }
    // Each sender has numbers of its own.
    EXPECT_TRUE(window.Admit("bob", kNow, 10, kNow));
    window.Clear();
    EXPECT_TRUE(window.Admit("service", kNow, 10, kNow));
}

// While every remembered sender is live a new one is refused; a sender whose newest notice went
// stale is forgotten to make room, and what it sent is stale too.
TEST(ReplayWindowTest, SendersAreBoundedAndStaleOnesMakeRoom) {
    ReplayWindow window({.max_age_ms = kMinute, .max_ahead_ms = kMinute});
    for (std::size_t i = 0; i < ReplayWindow::kMostSenders; ++i) {
        ASSERT_TRUE(window.Admit("sender " + std::to_string(i), kNow - kMinute + 1, 1, kNow));
    }
    EXPECT_FALSE(window.Admit("one more", kNow, 1, kNow));
    EXPECT_TRUE(window.Admit("sender 0", kNow, 2, kNow));

    const int64_t later = kNow + 2;
    EXPECT_TRUE(window.Admit("one more", later, 1, later));
    EXPECT_FALSE(window.Admit("sender 1", kNow - kMinute + 1, 1, later));
    // Sender 0 spoke lately and is still known.
    EXPECT_FALSE(window.Admit("sender 0", kNow, 2, later));
}

}  // namespace
}  // namespace torvex
