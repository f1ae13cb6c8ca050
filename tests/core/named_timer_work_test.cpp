#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/end_session_command.h"
#include "commands/timer_command.h"
#include "commands/timer_service.h"
#include "commands/timer_work.h"
#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "net/keep_nat_open_command.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

// What the timers' work posted to the worker.
struct Posted {
    std::mutex mutex;
    std::vector<std::unique_ptr<CoreCommand>> commands;

    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<Posted*>(context);
        std::lock_guard lock(self->mutex);
        self->commands.push_back(std::move(command));
    }
};

// A signed-in core whose worker keeps what is posted instead of running it.
class NamedTimerWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = 4;
        nat.mapped_port = 40000;
        env.nat_answers = {nat};
        test::AppCoreProbe::Profile(core).login_id = "alice";
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        core.Worker()->SetDispatcher(&posted, &Posted::Keep);
        env.journal.clear();
    }

    // Runs the timer's work as the worker would, then lets the worker take what it posted.
    void Fire(const std::string& name) {
        core.DispatchCommand(std::make_unique<TimerCommand>(name, 0));
        core.StopCommandWorker();
    }

    test::FakeCoreEnvironment env;
    AppCore core{env};
    Posted posted;
};

// One owner's work to a name: a second owner of the name, or empty work, is refused and the
// first work stays.
TEST(TimerWorkTableTest, ANameTakesTheWorkOfItsFirstOwnerOnly) {
    TimerWorkTable timers;
    CommandTable table{ProgramCommandRows()};
    timers.RegisterCommands(table);
    std::vector<std::string> ran;
    EXPECT_TRUE(timers.Add(kTimerRss, [&] { ran.push_back("feeds"); }));
    EXPECT_FALSE(timers.Add(kTimerRss, [&] { ran.push_back("second owner"); }));
    EXPECT_FALSE(timers.Add(kTimerStocks, TimerWorkTable::Work()));

    for (const char* name : {kTimerRss, kTimerStocks}) {
        table.Dispatch(std::make_unique<TimerCommand>(name, 0));
    }
    EXPECT_EQ(ran, std::vector<std::string>{"feeds"});
}

TEST_F(NamedTimerWorkTest, TheFirewallTimerQueuesAKeepAliveTickWithTheOwnFacts) {
    Fire(kTimerFirewall);

    ASSERT_EQ(posted.commands.size(), 1u);
    auto* tick = dynamic_cast<KeepNatOpenCommand*>(posted.commands[0].get());
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->GetType(), CMD_KEEP_NAT_OPEN);
    EXPECT_EQ(tick->Login(), "alice");
    EXPECT_EQ(tick->Address().local_ip, "127.0.0.2");
    EXPECT_EQ(tick->Address().nat_ip, "203.0.113.5");
    EXPECT_EQ(tick->Address().nat_port, 40000);
    EXPECT_EQ(tick->Address().local_port, core.OwnAddress().local_port);
    EXPECT_EQ(tick->First(), 0);
    EXPECT_EQ(tick->Second(), 0);
}

TEST_F(NamedTimerWorkTest, TheNetworkCheckEndsTheSessionOnceTheWiredAdapterLosesItsMedium) {
    core.DispatchCommand(std::make_unique<TimerCommand>(kTimerNetDetect, 0));
    env.net.connected.clear();
    Fire(kTimerNetDetect);

    ASSERT_EQ(posted.commands.size(), 1u);
    auto* end = dynamic_cast<EndSessionCommand*>(posted.commands[0].get());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->GetType(), CMD_END_SESSION);
    EXPECT_EQ(end->Reason(), 0);
    EXPECT_EQ(end->Text(), "");
}

TEST_F(NamedTimerWorkTest, AfterTheCheckIsKilledAQueuedFiringDoesNothing) {
    core.KillNetDetectTimer();
    env.net.connected.clear();
    Fire(kTimerNetDetect);

    EXPECT_TRUE(posted.commands.empty());
    EXPECT_EQ(std::count(env.journal.begin(), env.journal.end(), "~adapter info"), 1);
}

TEST_F(NamedTimerWorkTest, TheFeedTimerRefreshesTheFeeds) {
    Fire(kTimerRss);

    EXPECT_EQ(env.journal, std::vector<std::string>{"feed store refresh all"});
    EXPECT_TRUE(posted.commands.empty());
}

TEST_F(NamedTimerWorkTest, NamesMatchOnlyWholeAndInTheirOwnCase) {
    env.net.connected.clear();
    for (const char* name : {"timer_rss", "timer_firewall", "Timer_NetDetect", "TIMER_FIREWALL ",
                             "TIMER_FIREWALLX", "TIMER", ""}) {
        core.DispatchCommand(std::make_unique<TimerCommand>(name, 0));
    }
    core.StopCommandWorker();

    EXPECT_TRUE(posted.commands.empty());
    EXPECT_TRUE(env.journal.empty());
}

}  // namespace
}  // namespace torvex
