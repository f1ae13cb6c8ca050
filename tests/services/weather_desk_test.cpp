/*
 * Checks when a weather desk asks for a station's report and what temperature it shows from the
 * answer. The host notes timers, requests and events in one journal, so the tests compare the
 * complete sequence; answers are handed to ParseResponse directly.
 */
#include "services/weather_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// Keeps what the desk asked of its core as one journal.
class JournalHost : public WeatherDesk::Host, public test::RecordingHost {
public:
    std::string ChosenWeatherStation() const override { return station; }
    std::string WeatherSource() const override { return "http://source/metar/"; }
    void ArmWeatherTimer() override { Note("arm"); }

    std::string station = "KABC";

private:
    std::string DescribeEvent(const CoreEvent& event) const override {
        // This is a reference cast, so an event of another type throws std::bad_cast instead of
        // being noted.
        const auto& weather = dynamic_cast<const WeatherEvent&>(event);
        return "show " + weather.station + " " +
               (weather.ok ? std::to_string(weather.celsius) + "C " +
                                 std::to_string(weather.fahrenheit) + "F"
                           : "no data");
    }
};

TEST(WeatherDeskTest, AStartArmsTheTimerOnceAndEachAnswerShowsItsTemperature) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    WeatherDesk desk(std::move(made_host));
    desk.Start();
    desk.Start();
    // M marks a temperature below zero: M18 is -18C, and -18 * 9 / 5 + 32 = -0.4, which is
    // expected as -1F, so it is rounded down.
    desk.ParseResponse("KABC 141253Z 27015KT 10SM M18/M20 A2992");
    desk.Request();
    // The answer names KXYZ while KABC is chosen, so KABC is shown without data.
    desk.ParseResponse("KXYZ 141253Z 10/M02");

    EXPECT_THAT(host.journal,
                ElementsAre("arm", "show KABC no data", "start 31 http://source/metar/KABC.TXT",
                            "show KABC -18C -1F", "show KABC no data",
                            "start 31 http://source/metar/KABC.TXT", "show KABC no data"));
}

TEST(WeatherDeskTest, NothingIsAskedOrShownWithoutAStationOrAfterTheReset) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    WeatherDesk desk(std::move(made_host));
    host.station.clear();
    desk.Start();
    desk.Request();
    // The station is set again before the reset, so the silence that follows is not due to a
    // missing station.
    host.station = "KABC";
    desk.Reset();
    desk.Request();
    desk.ParseResponse("KABC 141253Z 10/M02");

    EXPECT_THAT(host.journal, ElementsAre("arm"));
}

}  // namespace
}  // namespace torvex
