#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/timer_service.h"
#include "core/app_core.h"
#include "service/http_request_registry.h"
#include "service/web_response_command.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/weather_core_fixture.h"

namespace torvex {
namespace {

using test::ShownWeather;

// A signed-in core whose weather source is the local service.
class LocalWeatherTest : public test::WeatherCoreFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        StartCore(service.BaseUrl(), "/weather/");
    }

    test::LocalServiceProcess service;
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
