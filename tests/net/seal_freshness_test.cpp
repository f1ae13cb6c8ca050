#include "net/seal_freshness.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace torvex {
namespace {

constexpr int64_t kFreshNow = 1766052000000;
constexpr int64_t kFreshMinute = 60 * 1000;

// Each case is offered after the ones before it, to a receiver whose clock reads kFreshNow.
TEST(SealFreshnessTest, ADocumentIsTakenOnceFromEachRunAndOnlyWhileRecent) {
    SealFreshness fresh([] { return kFreshNow; });
    const struct {
        const char* what;
        const char* from;
        SealStamp stamp;
        bool taken;
    } cases[] = {
        {"bob's first", "bob", {kFreshNow, 7, 1}, true},
        {"the same again", "BOB", {kFreshNow, 7, 1}, false},
        {"the same sent again later", "bob", {kFreshNow + 40 * 1000, 7, 1}, false},
        {"the next", "bob", {kFreshNow, 7, 2}, true},
        {"the same number from bob's next run", "bob", {kFreshNow, 8, 1}, true},
        {"the same number from carol", "carol", {kFreshNow, 7, 1}, true},
        {"one that came late", "bob", {kFreshNow - kFreshMinute, 7, 0}, true},
        {"a sender's clock behind ours", "bob", {kFreshNow - SealFreshness::kWindowMs, 7, 3}, true},
        {"a sender's clock ahead of ours", "bob", {kFreshNow + SealFreshness::kWindowMs, 7, 4}, true},
        {"older than the window", "bob", {kFreshNow - SealFreshness::kWindowMs - 1, 7, 5}, false},
        {"later than the window", "bob", {kFreshNow + SealFreshness::kWindowMs + 1, 7, 6}, false},
        {"stamped with no time", "dave", {0, 1, 1}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(fresh.Take(test.from, test.stamp), test.taken);
    }
}

TEST(SealFreshnessTest, RecentJudgesTheTimeAloneAndRemembersNothing) {
    SealFreshness fresh([] { return kFreshNow; });
    EXPECT_TRUE(fresh.Recent({kFreshNow - SealFreshness::kWindowMs, 7, 1}));
    EXPECT_TRUE(fresh.Recent({kFreshNow - SealFreshness::kWindowMs, 7, 1}));
    EXPECT_FALSE(fresh.Recent({kFreshNow - SealFreshness::kWindowMs - 1, 7, 2}));
    EXPECT_FALSE(fresh.Recent({kFreshNow + SealFreshness::kWindowMs + 1, 7, 3}));
    EXPECT_TRUE(fresh.Take("bob", {kFreshNow, 7, 1}));
}

}  // namespace
}  // namespace torvex
