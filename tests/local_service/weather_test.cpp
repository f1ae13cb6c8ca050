#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/commands/timer_service.h"
#include "service/http_request_registry.h"
#include "service/web_response_command.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

struct ShownWeather {
    bool ok;
    int32_t fahrenheit;
    int32_t celsius;
    std::string station;
};

// A signed-in core whose weather source is the local service. The test's worker hands weather
// answers to the core the way the core's answer dispatch does.
class LocalWeatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ConfigurationTexts texts;
        ASSERT_TRUE(texts.SetKey("weather test key"));
        ASSERT_TRUE(texts.SetPlain(kConfigWeatherBase, service.BaseUrl()));
        ASSERT_TRUE(texts.SetPlain(kConfigWeatherPath, "/weather/"));
        core.SetConfigurationTexts(texts);
        core.SetEventSink(this, &LocalWeatherTest::Keep);

        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = 0;
        env.nat_answers = {nat};
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        core.Worker()->SetDispatcher(this, &LocalWeatherTest::Dispatch);
    }

    void TearDown() override {
        core.Reset();
        core.StopCommandWorker();
    }

    static void Keep(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<LocalWeatherTest*>(context);
        auto* weather = dynamic_cast<WeatherEvent*>(event.get());
        ASSERT_NE(weather, nullptr);
        std::lock_guard lock(self->mutex);
        self->shown.push_back(
            {weather->ok != 0, weather->fahrenheit, weather->celsius, weather->station});
        self->changed.notify_all();
    }

    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<LocalWeatherTest*>(context);
        auto* response = dynamic_cast<WebResponseCommand*>(command.get());
        HttpRequestRegistry* requests = test::AppCoreProbe::Requests(self->core);
        HttpRequest* request = response && requests ? requests->Find(*response) : nullptr;
        if (request == nullptr) {
            return;
        }
        request->UnwrapResponse();
        self->core.ParseWeatherResponse(request->GetResponse());
        requests->Remove(request);
    }

    // Waits, bounded, until the user interface has been shown `count` events.
    std::vector<ShownWeather> WaitForShown(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return shown.size() >= count; });
        return shown;
    }

    test::LocalServiceProcess service;
    test::FakeCoreEnvironment env;
    AppCore core{env};

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ShownWeather> shown;
};

TEST_F(LocalWeatherTest, EachStationShowsNoDataFirstThenItsTemperatureInBothScales) {
    struct Case {
        const char* station;
        int32_t celsius;
        int32_t fahrenheit;
    };
    for (const Case& c : {Case{"KJFK", 10, 50}, Case{"CYRB", -18, -1}}) {
        SCOPED_TRACE(c.station);
        const std::size_t before = WaitForShown(0).size();
        // The first station is asked for by the sign-in's start, the second on being chosen.
        core.SaveUserSettings("ICAO", c.station);
        if (before == 0) {
            core.StartWeather();
        }

        const std::vector<ShownWeather> events = WaitForShown(before + 2);
        ASSERT_EQ(events.size(), before + 2);
        EXPECT_FALSE(events[before].ok);
        EXPECT_EQ(events[before].station, c.station);
        EXPECT_TRUE(events[before + 1].ok);
        EXPECT_EQ(events[before + 1].celsius, c.celsius);
        EXPECT_EQ(events[before + 1].fahrenheit, c.fahrenheit);
        EXPECT_EQ(events[before + 1].station, c.station);
    }

    // A second start within the same sign-in neither asks again nor arms a second timer.
    core.StartWeather();
    TimerService* timers = test::AppCoreProbe::Timers(core);
    ASSERT_NE(timers, nullptr);
    EXPECT_FALSE(timers->AddTimer(kTimerWeather, 0, kWeatherPeriodMs));
    core.StopCommandWorker();
    EXPECT_EQ(WaitForShown(0).size(), 4u);
}

}  // namespace
}  // namespace torvex
