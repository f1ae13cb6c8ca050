#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "commands/core_event.h"
#include "core/app_core.h"

namespace torvex {
namespace {

// Counts the events alive, so that a test sees whether one was built at all.
class CountedEvent : public CoreEvent {
public:
    explicit CountedEvent(int serial) : CoreEvent(CEV_WEATHER), serial(serial) { ++alive; }
    ~CountedEvent() override { --alive; }

    int serial;
    static inline std::atomic<int> alive{0};
};

struct Receiver {
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    std::mutex mutex;
    std::vector<std::unique_ptr<CoreEvent>> events;
    std::vector<std::tuple<uint8_t, int32_t, int32_t>> results;

    static void TakeEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<Receiver*>(context);
        const int now = ++self->inside;
        int most = self->most_inside.load();
        while (now > most && !self->most_inside.compare_exchange_weak(most, now)) {
        }
        // Long enough for a second deliverer to arrive while the first is still inside.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        {
            std::lock_guard lock(self->mutex);
            self->events.push_back(std::move(event));
        }
        --self->inside;
    }

    static void TakeResult(void* context, uint8_t ok, int32_t code, int32_t request_type) {
        auto* self = static_cast<Receiver*>(context);
        std::lock_guard lock(self->mutex);
        self->results.emplace_back(ok, code, request_type);
    }
};

TEST(CoreReportsTest, NothingIsBuiltOrReportedWithoutCallbacks) {
    AppCore core(SystemCoreEnvironment());
    int builds = 0;
    core.DeliverEvent([&] {
        ++builds;
        return std::make_unique<CountedEvent>(1);
    });
    core.PostEvent<CountedEvent>(2);
    core.ReportResult(true, 0, 1);
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(CountedEvent::alive, 0);
}

TEST(CoreReportsTest, EventsAndResultsReachTheReceiverWhichOwnsTheEvents) {
    AppCore core(SystemCoreEnvironment());
    Receiver receiver;
    core.SetEventSink(&receiver, &Receiver::TakeEvent);
    core.SetResultCallback(&receiver, &Receiver::TakeResult);

    core.PostEvent<PresenceEvent>("C1", "G1", "Friends", 2u);
    core.ReportResult(false, kResultNoPublicAddress, 1);

    ASSERT_EQ(receiver.events.size(), 1u);
    auto* presence = dynamic_cast<PresenceEvent*>(receiver.events[0].get());
    ASSERT_NE(presence, nullptr);
    EXPECT_EQ(presence->GetType(), CEV_PRESENCE);
    EXPECT_EQ(presence->cid, "C1");
    EXPECT_EQ(presence->group_name, "Friends");
    EXPECT_EQ(presence->presence, 2u);
    EXPECT_EQ(presence->came_online, 1);
    EXPECT_EQ(presence->blocked, 0);
    ASSERT_EQ(receiver.results.size(), 1u);
    EXPECT_EQ(receiver.results[0], std::make_tuple(uint8_t{0}, kResultNoPublicAddress, 1));
}

TEST(CoreReportsTest, ConcurrentDeliveriesEnterTheSinkOneAfterTheOther) {
    AppCore core(SystemCoreEnvironment());
    Receiver receiver;
    core.SetEventSink(&receiver, &Receiver::TakeEvent);

    constexpr int kPerThread = 200;
    auto deliver = [&] {
        for (int i = 0; i < kPerThread; ++i) {
            core.PostEvent<CountedEvent>(i);
        }
    };
    std::thread first(deliver);
    std::thread second(deliver);
    // A poster that holds the contact lock may deliver: contact lock, then event-sink lock.
    core.LockContacts();
    core.PostEvent<CountedEvent>(-1);
    core.UnlockContacts();
    first.join();
    second.join();

    EXPECT_EQ(receiver.most_inside, 1);
    EXPECT_EQ(receiver.events.size(), 2u * kPerThread + 1);
    receiver.events.clear();
    EXPECT_EQ(CountedEvent::alive, 0);
}

}  // namespace
}  // namespace torvex
