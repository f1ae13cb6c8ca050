/*
 * Arms named, repeating timers and checks which commands they post to a worker's queue. A manual
 * clock moves time by exact steps, so firings can be counted without waiting; the queue is then
 * drained and compared as type, name and value. The final test runs on real time to check that
 * destroying the service ends its firings.
 */
#include "commands/timer_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_worker.h"
#include "commands/timer_command.h"
#include "platform/headless/manual_clock.h"

namespace torvex {
namespace {

using std::chrono::milliseconds;

struct Posted {
    uint32_t type;
    std::string name;
    int32_t value;
    bool operator==(const Posted&) const = default;
};

// The worker is left stopped, so what the timers post stays queued and can be counted exactly.
class TimerServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()); }

    // Runs everything queued so far and answers it.
    std::vector<Posted> Drain() {
        std::vector<Posted> seen;
        // The context is the local vector, so the dispatcher is good only until this function
        // returns; tests drain once, at their end. Stop waits for the queued commands, which makes
        // seen complete.
        worker.SetDispatcher(&seen, [](void* context, std::unique_ptr<CoreCommand> command) {
            auto* timer = dynamic_cast<TimerCommand*>(command.get());
            static_cast<std::vector<Posted>*>(context)->push_back(
                {command->GetType(), timer ? timer->GetName() : "", timer ? timer->GetValue() : 0});
        });
        worker.Start();
        worker.Stop();
        return seen;
    }

    platform::ManualClock clock;
    CommandWorker worker;
    // Declared last and so destroyed first, while the worker and clock it uses still exist.
    TimerService service{&worker, clock};
};

TEST_F(TimerServiceTest, FiringPostsTheTimerCommandOnePeriodAfterArming) {
    ASSERT_TRUE(service.AddTimer(kTimerFirewall, 7, kFirewallPeriodMs));
    // One millisecond short of the 9000 ms period nothing is posted; the next step posts the first
    // command, and a further 9000 the second.
    clock.Advance(milliseconds(8999));
    EXPECT_EQ(worker.QueuedCount(), 0u);
    clock.Advance(milliseconds(1));
    EXPECT_EQ(worker.QueuedCount(), 1u);
    clock.Advance(milliseconds(9000));
    EXPECT_EQ(Drain(), (std::vector<Posted>{{CMD_TIMER, "TIMER_FIREWALL", 7},
                                            {CMD_TIMER, "TIMER_FIREWALL", 7}}));
}

TEST_F(TimerServiceTest, RemoveTimerEndsOnlyThatTimer) {
    ASSERT_TRUE(service.AddTimer(kTimerNetDetect, 1, 10));
    ASSERT_TRUE(service.AddTimer(kTimerRss, 2, 10));
    service.RemoveTimer("timer_rss");  // names are exact: this one is not armed
    clock.Advance(milliseconds(10));
    service.RemoveTimer(kTimerNetDetect);
    // Removing a timer that is already gone does nothing. Both fired at 10 ms, so only TIMER_RSS
    // adds a second command at 20.
    service.RemoveTimer(kTimerNetDetect);
    clock.Advance(milliseconds(10));
    EXPECT_EQ(Drain(), (std::vector<Posted>{{CMD_TIMER, "TIMER_NETDETECT", 1},
                                            {CMD_TIMER, "TIMER_RSS", 2},
                                            {CMD_TIMER, "TIMER_RSS", 2}}));
}

TEST_F(TimerServiceTest, ASecondTimerOfTheSameNameIsRefusedAndTheFirstStays) {
    ASSERT_TRUE(service.AddTimer(kTimerStocks, 1, 10));
    EXPECT_FALSE(service.AddTimer(kTimerStocks, 2, 5));
    // The refused timer had a period of 5 and a value of 2. Had it been armed, it would have fired
    // at this step; instead one command with value 1 comes at 10.
    clock.Advance(milliseconds(5));
    clock.Advance(milliseconds(5));
    EXPECT_EQ(Drain(), (std::vector<Posted>{{CMD_TIMER, "TIMER_STOCKS", 1}}));
}

TEST_F(TimerServiceTest, StopEndsEveryTimerAndNothingArmsWithoutAQueue) {
    ASSERT_TRUE(service.AddTimer(kTimerWeather, 0, 10));
    ASSERT_TRUE(service.AddTimer(kTimerPstnPinhole, 0, 20));
    service.Stop();
    clock.Advance(milliseconds(100));
    EXPECT_EQ(worker.QueuedCount(), 0u);
    // A stopped service refuses new timers, just like one that was never started, and stopping it
    // again is harmless.
    EXPECT_FALSE(service.AddTimer(kTimerWeather, 0, 10));
    service.Stop();

    TimerService never_started(&worker, clock);
    EXPECT_FALSE(never_started.AddTimer(kTimerWeather, 0, 10));
    never_started.RemoveTimer(kTimerWeather);
    never_started.Stop();
}

TEST_F(TimerServiceTest, DetachedServicePostsNothing) {
    TimerService detached(nullptr, clock);
    ASSERT_TRUE(detached.Start());
    ASSERT_TRUE(detached.AddTimer(kTimerProxyRegister, 0, 10));
    // Three periods pass, and each firing must cope with having no worker to post to.
    clock.Advance(milliseconds(30));
    EXPECT_EQ(worker.QueuedCount(), 0u);
}

TEST(TimerServiceLifetimeTest, DestructionStopsEveryFiringBeforeTheServiceIsGone) {
    CommandWorker worker;
    auto service = std::make_unique<TimerService>(&worker);
    ASSERT_TRUE(service->Start());
    // Enough timers that the queue's thread is nearly always inside a firing when the service goes.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(service->AddTimer("T" + std::to_string(i), i, 1));
    }
    // The worker is not started, so the count only grows. With 200 timers of 1 ms, 1000 posts take
    // about five rounds; the loop gives up after 500 sleeps.
    for (int i = 0; i < 500 && worker.QueuedCount() < 1000; ++i) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_GE(worker.QueuedCount(), 1000u);

    service.reset();
    // The worker outlives the service, so a firing that came late would still raise this count.
    size_t after = worker.QueuedCount();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(worker.QueuedCount(), after);
}

}  // namespace
}  // namespace torvex
