/*
 * Tests periodic and one-shot timers in two ways. The fixture's cases drive the queue with a
 * manual clock, so firings are compared exactly after each advance. The other two use real time
 * and threads, to check the earliest firing time and how removal behaves while a callback is
 * running. The recorded names and the list behind them are guarded by a mutex, and the real-time
 * cases coordinate with the callback through promises and atomics.
 */
#include "platform/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/manual_clock.h"

namespace torvex::platform {
namespace {

using std::chrono::milliseconds;

// Declared before the queue, so that it outlives the queue's sleeper.
class ManualTimerQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(queue.Start()); }

    // A callback that appends `name` to the firings seen so far.
    TimerQueue::Callback Record(std::string name) {
        // The name is captured by value because the callback runs long after Record has returned.
        return [this, name] {
            std::lock_guard lock(mutex);
            fired.push_back(name);
        };
    }

    std::vector<std::string> Fired() {
        // The list is copied under the lock, so a test compares a stable snapshot even if a
        // callback appends at the same time.
        std::lock_guard lock(mutex);
        return fired;
    }

    ManualClock clock;
    TimerQueue queue{clock};
    std::mutex mutex;
    std::vector<std::string> fired;
};

TEST_F(ManualTimerQueueTest, FirstFiringComesAfterTheDueTimeThenEveryPeriod) {
    queue.Add(Record("t"), milliseconds(50), milliseconds(50));
    struct Step {
        int advance_ms;
        size_t firings;
    };
    // Missed periods after a stall are not made up; the period restarts from the late firing.
    const Step steps[] = {{0, 0},  {49, 0},  {1, 1},  {49, 1}, {1, 2},
                          {50, 3}, {170, 4}, {49, 4}, {1, 5}};
    // The sixth step reaches 150 ms with the third firing, making the next one due at 200.
    // Advancing by 170 goes to 320 and fires once, not three times. The following deadline is then
    // 370, which is why 369 adds nothing and 370 gives the fifth.
    int elapsed = 0;
    for (const Step& step : steps) {
        clock.Advance(milliseconds(step.advance_ms));
        elapsed += step.advance_ms;
        EXPECT_EQ(Fired().size(), step.firings) << "at " << elapsed << " ms";
    }
}

TEST_F(ManualTimerQueueTest, TimersFireInDeadlineOrderAndAZeroPeriodFiresOnce) {
    queue.Add(Record("slow"), milliseconds(30), milliseconds(30));
    queue.Add(Record("fast"), milliseconds(10), milliseconds(10));
    queue.Add(Record("once"), milliseconds(20), milliseconds(0));
    queue.Add(Record("tie"), milliseconds(10), milliseconds(10));
    // At 10 ms "fast" and "tie" fire. At 20 "once" falls between them because it was added between
    // them. At 30 "slow" leads as the oldest, and at 40 the two short timers remain.
    for (int i = 0; i < 4; ++i) {
        clock.Advance(milliseconds(10));
    }
    // Equal deadlines fall to the older timer.
    EXPECT_EQ(Fired(), (std::vector<std::string>{"fast", "tie", "fast", "once", "tie", "slow",
                                                 "fast", "tie", "fast", "tie"}));
}

TEST_F(ManualTimerQueueTest, RemovedTimerNeverFiresAgain) {
    TimerQueue::TimerId gone = queue.Add(Record("gone"), milliseconds(10), milliseconds(10));
    queue.Add(Record("kept"), milliseconds(10), milliseconds(10));
    clock.Advance(milliseconds(10));
    EXPECT_TRUE(queue.Remove(gone));
    // Removal reports whether the timer was still there, so a second attempt and the id 0 both
    // give false without disturbing "kept".
    EXPECT_FALSE(queue.Remove(gone));
    EXPECT_FALSE(queue.Remove(0));
    clock.Advance(milliseconds(10));
    clock.Advance(milliseconds(10));
    EXPECT_EQ(Fired(), (std::vector<std::string>{"gone", "kept", "kept", "kept"}));
}

TEST_F(ManualTimerQueueTest, CallbackRemovingItsOwnTimerDoesNotWaitForItself) {
    std::atomic<TimerQueue::TimerId> self{0};
    std::atomic<int> firings{0};
    // The callback reads its own id from self. Nothing can fire before the clock is advanced, so
    // the assignment is complete by then.
    self = queue.Add(
        [&] {
            ++firings;
            queue.Remove(self);
        },
        milliseconds(10), milliseconds(10));
    clock.Advance(milliseconds(10));
    // Three more periods pass here, so a timer that had survived its own removal would raise the
    // count above one.
    clock.Advance(milliseconds(30));
    EXPECT_EQ(firings, 1);
}

TEST(TimerQueueTest, FirstFiringWaitsForTheDueTimeOnTheMonotonicClock) {
    TimerQueue queue;
    ASSERT_TRUE(queue.Start());
    std::promise<std::chrono::steady_clock::time_point> first;
    std::atomic<bool> once{false};
    // The start is read before Add, so the measured interval cannot come out shorter than the
    // delay the queue applies.
    auto armed = std::chrono::steady_clock::now();
    queue.Add(
        [&] {
            // The timer repeats, and a promise throws if it is given a value twice, so the
            // exchange lets the first firing through alone.
            if (!once.exchange(true)) {
                first.set_value(std::chrono::steady_clock::now());
            }
        },
        milliseconds(50), milliseconds(50));
    auto fired = first.get_future();
    ASSERT_EQ(fired.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_GE(fired.get() - armed, milliseconds(50));
}

TEST(TimerQueueTest, RemoveWaitsForAFiringInProgressAndNoFiringFollows) {
    TimerQueue queue;
    ASSERT_TRUE(queue.Start());
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> firings{0};
    TimerQueue::TimerId id = queue.Add(
        [&] {
            // Only the first firing blocks. A later one would pass straight through and be
            // counted, which exposes a timer that outlived its removal.
            if (firings++ == 0) {
                entered.set_value();
                released.wait();
            }
        },
        milliseconds(1), milliseconds(1));
    entered.get_future().wait();

    std::atomic<bool> removed{false};
    // Remove runs on its own thread because it blocks until the callback ends, and the callback
    // waits for the release given further down by this thread.
    std::thread remover([&] {
        queue.Remove(id);
        removed = true;
    });
    std::this_thread::sleep_for(milliseconds(50));
    // The check must not leave the test early: a return here would destroy a joinable thread,
    // which terminates the program, and leave the callback waiting.
    EXPECT_FALSE(removed) << "Remove returned while the callback was still running";
    release.set_value();
    remover.join();

    int after_removal = firings;
    // With a period of 1 ms, 20 ms is room for many firings if the timer were still active.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(firings, after_removal);
    EXPECT_EQ(after_removal, 1);
}

}  // namespace
}  // namespace torvex::platform
