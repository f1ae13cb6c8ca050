/*
 * Checks the headless loop's own controls: RunPending, which delivers what is ready and returns a
 * count, and timers that read a clock passed in by the test. Moving that clock by hand makes the
 * timer checks exact and free of sleeping.
 */
#include "platform/headless/headless_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;

class Recorder : public MessageTarget {
public:
    // For a timer message wparam is the timer's id, so the same list serves posts and timers.
    void OnMessage(Message& message) override { received.push_back(message.wparam); }
    std::vector<uintptr_t> received;
};

TEST(HeadlessLoopTest, RunPendingStopsAtAQuitThatRunThenReturns) {
    HeadlessLoop loop;
    Recorder recorder;
    MessageWindow window(loop, recorder);
    PostMessage(window.Handle(), 1, 1, 0);
    loop.Quit(5);
    PostMessage(window.Handle(), 1, 2, 0);

    // The count is 2 because the quit counts along with message 1. It stays pending, so Run
    // returns 5 at once and message 2 waits for the next call.
    EXPECT_EQ(loop.RunPending(), 2u);
    EXPECT_EQ(recorder.received, std::vector<uintptr_t>{1});
    EXPECT_EQ(loop.Run(), 5);
    EXPECT_EQ(loop.RunPending(), 1u);
    EXPECT_EQ(recorder.received, (std::vector<uintptr_t>{1, 2}));
}

TEST(HeadlessLoopTest, TimersFollowTheInjectedClock) {
    auto now = std::chrono::steady_clock::time_point{};
    // The lambda captures now by reference, so adding to it moves the loop's time.
    HeadlessLoop loop([&now] { return now; });
    Recorder recorder;
    MessageWindow window(loop, recorder);
    const WindowHandle w = window.Handle();

    ASSERT_TRUE(loop.SetTimer(w, 1, 100ms, TimerMode::kPeriodic));
    ASSERT_TRUE(loop.SetTimer(w, 2, 50ms, TimerMode::kOnce));
    ASSERT_TRUE(loop.SetTimer(w, 3, 0ms, TimerMode::kOnce));  // counts as 10 ms

    struct Step {
        std::chrono::milliseconds advance;
        std::vector<uintptr_t> fired;
    };
    // Summed up, timer 3 fires at 10 ms, timer 2 at 50, and timer 1 at 100, 200, 1200 and 1300.
    const Step steps[] = {
        {0ms, {}},  {9ms, {}},  {1ms, {3}},    {40ms, {2}}, {50ms, {1}},
        {99ms, {}}, {1ms, {1}}, {1000ms, {1}},  // one that fell behind fires once, not ten times,
        {99ms, {}},                             // and its period counts from that firing
        {1ms, {1}},
    };
    for (const Step& step : steps) {
        now += step.advance;
        recorder.received.clear();
        loop.RunPending();
        EXPECT_EQ(recorder.received, step.fired) << (now.time_since_epoch() / 1ms) << " ms";
    }

    // Setting a running id starts it over; killing stops it.
    ASSERT_TRUE(loop.SetTimer(w, 1, 30ms, TimerMode::kOnce));
    now += 30ms;
    recorder.received.clear();
    loop.RunPending();
    EXPECT_EQ(recorder.received, std::vector<uintptr_t>{1});
    // A one-shot timer is gone once it has fired, so there is nothing left to kill.
    EXPECT_FALSE(loop.KillTimer(w, 1));
    ASSERT_TRUE(loop.SetTimer(w, 1, 30ms, TimerMode::kPeriodic));
    EXPECT_TRUE(loop.KillTimer(w, 1));

    // A removed window's timers stop with it.
    ASSERT_TRUE(loop.SetTimer(w, 4, 10ms, TimerMode::kPeriodic));
    loop.RemoveWindow(w);
    now += 1000ms;
    recorder.received.clear();
    EXPECT_EQ(loop.RunPending(), 0u);
}

}  // namespace
}  // namespace torvex::platform
