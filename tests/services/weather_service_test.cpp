/*
 * Checks the weather feature from the text of a station report up to the events that a running
 * core shows. The plain tests call the decoder, the Fahrenheit conversion and the station list
 * directly. The fixture tests run a core against a local HTTP stub: a test stores an answer with
 * Serve, starts or requests the weather, and waits for the shown events. The stub's handler reads
 * that answer under the mutex that Serve takes, so the text has to be set before the request meant
 * to receive it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/timer_service.h"
#include "core/app_core.h"
#include "foundation/resource_helpers.h"
#include "service/http_request_registry.h"
#include "service/web_response_command.h"
#include "services/lzw_decode.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/weather_core_fixture.h"

namespace torvex {
namespace {

TEST(WeatherRecordTest, KeepsTheTemperatureOfTheStationsReportOnly) {
    WeatherRecord record;
    EXPECT_TRUE(
        record.DecodeMetar("2026/12/14 12:53\nKABC 141253Z 27015KT 10SM 21/08 A2992\n", "KABC"));
    EXPECT_FLOAT_EQ(record.Temperature(), 21.0f);

    // No such station, no temperature group, no station group after the code, an empty code:
    // the last good temperature stays.
    for (const char* answer : {"KXYZ 141253Z 10SM 05/01", "KABC 141253Z 27015KT 10SM A2992",
                               "KABCD 141253Z 05/01", ""}) {
        // KABCD begins with KABC, so that case would pass wrongly if the decoder took a mere
        // prefix for the station.
        EXPECT_FALSE(record.DecodeMetar(answer, "KABC")) << answer;
        EXPECT_FLOAT_EQ(record.Temperature(), 21.0f) << answer;
    }
    // An empty string is found at the start of any text, so the decoder has to refuse an empty
    // code even though this report holds a temperature.
    EXPECT_FALSE(record.DecodeMetar("KABC 141253Z 05/01", ""));
}

TEST(WeatherRecordTest, FahrenheitIsRoundedDown) {
    EXPECT_EQ(FahrenheitFromCelsius(10), 50);
    // -18 * 9 / 5 + 32 is -0.4. Cutting off the fraction would give 0, so the negative cases tell
    // rounding down from a plain cast.
    EXPECT_EQ(FahrenheitFromCelsius(-18), -1);  // -0.4
    EXPECT_EQ(FahrenheitFromCelsius(-1), 30);   // 30.2
    EXPECT_EQ(FahrenheitFromCelsius(21), 69);   // 69.8
    // -72 + 32 is exactly -40: a whole result must not be lowered by a further degree.
    EXPECT_EQ(FahrenheitFromCelsius(-40), -40);
}

TEST(StationListTest, ParsingFilesStationsByCountryAndKeepsTheFirstCountryName) {
    test::FakeCoreEnvironment env;
    AppCore core{env};
    // A line holds code, place, country name and country code. The odd lines cover a carriage
    // return, a blank line, a three-letter country code, missing fields and a surplus field.
    core.ParseStationList(
        "ETBA:Aachen / Merzbruck:Germany:DE\n"
        "KABR:Aberdeen, Aberdeen Regional Airport:United States:US\r\n"
        "\n"
        "EDDF:Frankfurt:Deutschland:DEU\n"
        "ZZZZ:Nowhere\n"
        "LSZH:Zurich-Kloten:Switzerland:CH:extra\n");

    std::vector<const WeatherStation*> german;
    ASSERT_TRUE(core.GetCountryStations("DE", german));
    // EDDF is filed under DE because only the first two letters of its DEU count.
    ASSERT_EQ(german.size(), 2u);
    EXPECT_EQ(german[0]->code, "ETBA");
    EXPECT_EQ(german[1]->code, "EDDF");

    std::string country;
    std::string place;
    core.FindStationPlace("EDDF", country, place);
    EXPECT_EQ(country, "Germany");
    EXPECT_EQ(place, "Frankfurt");
    core.FindStationPlace("KABR", country, place);
    EXPECT_EQ(country, "United States");  // without the carriage return
    // country still holds "United States" from the call before, so the empty result shows that the
    // lookup clears it.
    core.FindStationPlace("ZZZZ", country, place);
    EXPECT_EQ(country, "");
    EXPECT_EQ(place, "Nowhere");
    core.FindStationCountry("ZZZZ", country);
    EXPECT_EQ(country, "");
    // FindStationCountry gives the two-letter code, where FindStationPlace gives the country's
    // name.
    core.FindStationCountry("LSZH", country);
    EXPECT_EQ(country, "CH");

    // Unknown codes.
    std::vector<const WeatherStation*> untouched = {nullptr};
    // The vector goes in with one null entry: a failed lookup has to leave the caller's list as it
    // was.
    EXPECT_FALSE(core.GetCountryStations("FR", untouched));
    EXPECT_EQ(untouched.size(), 1u);
    // LSZ is only the beginning of LSZH, so codes must match whole.
    core.FindStationPlace("LSZ", country, place);
    EXPECT_EQ(country, "");
    EXPECT_EQ(place, "");

    // DE, US and CH; the line without a country adds none.
    EXPECT_EQ(core.WeatherCountries().size(), 3u);
    core.ResetWeather();
    EXPECT_TRUE(core.WeatherCountries().empty());
    EXPECT_FALSE(core.GetCountryStations("DE", german));
}

TEST(StationListTest, TheCarriedListUnpacksAndParses) {
    const std::vector<uint8_t> packed = LoadResourceBytes(264, "WEATHER");
    uint8_t* text = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(LzwDecode(packed.data(), packed.size(), &text, &length));
    // The buffer is released with std::free. Owning it from here on frees it also when a later
    // ASSERT leaves the test early.
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(text, &std::free);

    test::FakeCoreEnvironment env;
    AppCore core{env};
    core.ParseStationList(std::string_view(reinterpret_cast<const char*>(text), length));
    std::string country;
    std::string place;
    core.FindStationPlace("LSZH", country, place);
    EXPECT_EQ(country, "Switzerland");
    EXPECT_EQ(place, "Zurich-Kloten");
    std::vector<const WeatherStation*> stations;
    ASSERT_TRUE(core.GetCountryStations("US", stations));
    // Lower bounds rather than exact counts, so that small changes to the list do not break the
    // test.
    EXPECT_GT(stations.size(), 1000u);
    EXPECT_GT(core.WeatherCountries().size(), 150u);
}

using test::ShownWeather;

// A signed-in core whose weather source is an HTTP stub.
class WeatherServiceTest : public test::WeatherCoreFixture {
protected:
    // The stub is started before the core, which needs its base URL, and the station is set before
    // StartCore as well.
    void SetUp() override {
        stub.SetAddress("127.77.35.1");
        ASSERT_TRUE(stub.Start());
        stub.SetHandler([this](const test::StubRequest&) {
            std::lock_guard lock(mutex);
            return test::StubAnswer{200, "text/plain", report};
        });
        core.GetSettings().SetSlot(SettingSlot::kWeatherStation, "KABC");
        StartCore(stub.BaseUrl(), "/data/observations/metar/stations/");
    }

    // The reverse of SetUp: the stub still answers while the base fixture is taken down.
    void TearDown() override {
        WeatherCoreFixture::TearDown();
        stub.Stop();
    }

    void Serve(std::string text) {
        std::lock_guard lock(mutex);
        report = std::move(text);
    }

    test::HttpStubServer stub;
    // Guarded by mutex, as the stub's handler reads it. While it is empty, a request gets status
    // 200 without a temperature.
    std::string report;
};

TEST_F(WeatherServiceTest, ARequestShowsNoDataFirstThenTheTemperatureInBothScales) {
    struct Case {
        const char* group;
        int32_t celsius;
        int32_t fahrenheit;
    };
    for (const Case& c : {Case{"10/M02", 10, 50}, Case{"M18/M20", -18, -1}}) {
        SCOPED_TRACE(c.group);
        // Waiting for zero events gives those shown so far. The second round starts at 2, so its
        // own events are at 2 and 3.
        const std::size_t before = WaitForShown(0).size();
        Serve(std::string("2026/12/14 12:53\nKABC 141253Z 27015KT 10SM ") + c.group +
              " A2992 RMK AO2\n");
        // Only the first round may use StartWeather, since a second start in the same session does
        // nothing.
        if (before == 0) {
            core.StartWeather();
        } else {
            core.RequestWeather();
        }

        const std::vector<ShownWeather> events = WaitForShown(before + 2);
        ASSERT_EQ(events.size(), before + 2);
        EXPECT_FALSE(events[before].ok);
        EXPECT_EQ(events[before].station, "KABC");
        EXPECT_TRUE(events[before + 1].ok);
        EXPECT_EQ(events[before + 1].celsius, c.celsius);
        EXPECT_EQ(events[before + 1].fahrenheit, c.fahrenheit);
        EXPECT_EQ(events[before + 1].station, "KABC");
    }

    const std::vector<test::StubRequest> requests = stub.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The path is the prefix given to StartCore, then the station code and ".TXT".
    EXPECT_EQ(requests[0].path, "/data/observations/metar/stations/KABC.TXT");
}

TEST_F(WeatherServiceTest, AnAnswerWithoutTheStationsTemperatureShowsNoData) {
    Serve("KXYZ 141253Z 27015KT 10SM 10/M02 A2992");
    core.StartWeather();
    const std::vector<ShownWeather> events = WaitForShown(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].ok);
    // The second event comes from the answer: it has a temperature, but for another station.
    EXPECT_FALSE(events[1].ok);
}

TEST_F(WeatherServiceTest, TheTimerIsArmedOncePerSignIn) {
    Serve("KABC 141253Z 27015KT 10SM 10/M02 A2992");
    core.StartWeather();
    core.StartWeather();
    ASSERT_EQ(WaitForShown(2).size(), 2u);
    ASSERT_TRUE(stub.WaitForRequests(1, 5000));

    // The hourly timer is armed: a second arming under its name is refused.
    TimerService* timers = test::AppCoreProbe::Timers(core);
    ASSERT_NE(timers, nullptr);
    // Had the timer not been armed, this call would arm it and return true.
    EXPECT_FALSE(timers->AddTimer(kTimerWeather, 0, kWeatherPeriodMs));

    // The second start did nothing: one request, one pair of events.
    core.StopCommandWorker();
    EXPECT_EQ(stub.Requests().size(), 1u);
    EXPECT_EQ(WaitForShown(0).size(), 2u);
}

TEST_F(WeatherServiceTest, NothingIsAskedWithoutAStationOrWhenSignedOut) {
    core.GetSettings().SetSlot(SettingSlot::kWeatherStation, "");
    core.StartWeather();
    core.RequestWeather();

    // The station is set again, so that from here on only the reset can be what keeps the core
    // quiet.
    core.GetSettings().SetSlot(SettingSlot::kWeatherStation, "KABC");
    core.ResetWeather();
    core.RequestWeather();
    // Even a good report handed straight to the parser shows nothing once the weather is reset.
    core.ParseWeatherResponse("KABC 141253Z 10/M02");

    core.StopCommandWorker();
    EXPECT_TRUE(stub.Requests().empty());
    EXPECT_TRUE(WaitForShown(0).empty());
}

}  // namespace
}  // namespace torvex
