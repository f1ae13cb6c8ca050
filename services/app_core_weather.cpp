// The weather feature: the station tables, the weather request and its answer.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/commands/timer_service.h"
#include "core/foundation/text_helpers.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"

namespace torvex {

// Reads lines of the form code:place:country name:country code. "KJFK:New York:United States:US"
// files the station under US and names that country. Lines add to the tables and replace nothing,
// so reading the same text twice lists its stations twice; ResetWeather empties the tables.
void AppCore::ParseStationList(std::string_view text) {
    constexpr std::size_t kCountryCodeLength = 2;
    std::lock_guard lock(weather_lock_);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        // The last line may lack a line feed. Then end is npos, the line is all that remains, and
        // the view is emptied so that the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::erase(line, '\r');
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        SplitString(fields, line.c_str(), ':');
        // Short lines are padded with empty fields so that the indexes below exist. A line without
        // a country code still keeps its station, filed under the empty code.
        fields.resize(std::max<std::size_t>(fields.size(), 4));
        const std::string country_code = fields[3].substr(0, kCountryCodeLength);
        const std::string& country_name = fields[2];
        if (!country_code.empty() && !country_name.empty()) {
            // The first name seen for a country code stays; emplace ignores later ones.
            weather_countries_.emplace(country_code, country_name);
        }
        weather_stations_[country_code].push_back(
            std::make_unique<WeatherStation>(WeatherStation{fields[0], fields[1]}));
    }
}

// The record doubles as the mark that the weather has started, so a second call adds no second
// timer. The first request goes out right away, without waiting for a period, and with no lock
// held because RequestWeather takes weather_lock_ itself.
void AppCore::StartWeather() {
    {
        std::lock_guard lock(weather_lock_);
        if (weather_) {
            return;
        }
        weather_ = std::make_unique<WeatherRecord>();
    }
    {
        std::lock_guard lock(net_check_lock_);
        if (timer_service_) {
            timer_service_->AddTimer(kTimerWeather, 0, kWeatherPeriodMs);
        }
    }
    RequestWeather();
}

void AppCore::RequestWeather() {
    std::string station;
    {
        std::lock_guard lock(weather_lock_);
        station = settings_.Slot(SettingSlot::kWeatherStation);
        if (!weather_ || station.empty()) {
            return;
        }
    }
    // The page shows no data until the answer comes; shown after the request starts, this could
    // come after the answer's temperature and hide it.
    PostEvent<WeatherEvent>(station);
    if (requests_ && worker_) {
        WebRequestSpec spec;
        spec.type = WEB_GET_WEATHER;
        spec.url = configuration_.Plain(kConfigWeatherBase) +
                   configuration_.Plain(kConfigWeatherPath) + station + ".TXT";
        // A request that cannot start is gone; the page shows no data until the next try.
        StartWebRequest(*requests_, *worker_, std::move(spec));
    }
}

void AppCore::ParseWeatherResponse(const std::string& answer) {
    // The station is the one set now, which may differ from the one the request was made for;
    // DecodeMetar is given this one. A report that does not decode still delivers the event, just
    // without a temperature. After ResetWeather the answer is dropped.
    auto event = std::make_unique<WeatherEvent>(settings_.Slot(SettingSlot::kWeatherStation));
    {
        std::lock_guard lock(weather_lock_);
        if (!weather_) {
            return;
        }
        if (weather_->DecodeMetar(answer, event->station)) {
            event->ok = 1;
            event->celsius = static_cast<int32_t>(weather_->Temperature());
            // Fahrenheit is worked out from the whole Celsius degrees, after any fraction has been
            // cut off.
            event->fahrenheit = FahrenheitFromCelsius(event->celsius);
        }
    }
    DeliverEvent([&event] { return std::move(event); });
}

// Dropping the record lets StartWeather run again. It also destroys the stations that pointers
// from GetCountryStations lead to.
void AppCore::ResetWeather() {
    std::lock_guard lock(weather_lock_);
    weather_countries_.clear();
    weather_stations_.clear();
    weather_.reset();
}

// The pointers lead into the table and stay good after the lock is released, but only until
// ResetWeather. For an unknown country the caller's list is left untouched.
bool AppCore::GetCountryStations(const std::string& country_code,
                                 std::vector<const WeatherStation*>& out) const {
    std::lock_guard lock(weather_lock_);
    const auto country = weather_stations_.find(country_code);
    if (country == weather_stations_.end()) {
        return false;
    }
    out.clear();
    for (const auto& station : country->second) {
        out.push_back(station.get());
    }
    return true;
}

// The result is cleared before the search, so station_code must not be a view of that same string.
// It stays empty when no country has the station.
void AppCore::FindStationCountry(std::string_view station_code, std::string& country_code) const {
    country_code.clear();
    std::lock_guard lock(weather_lock_);
    for (const auto& [code, stations] : weather_stations_) {
        for (const auto& station : stations) {
            if (station->code == station_code) {
                country_code = code;
                return;
            }
        }
    }
}

void AppCore::FindStationPlace(std::string_view station_code, std::string& country_name,
                               std::string& place) const {
    country_name.clear();
    place.clear();
    std::lock_guard lock(weather_lock_);
    for (const auto& [code, stations] : weather_stations_) {
        for (const auto& station : stations) {
            if (station->code != station_code) {
                continue;
            }
            // The place is given even if the country has no name in the table; the country name
            // then stays empty.
            place = station->place;
            const auto country = weather_countries_.find(code);
            if (country != weather_countries_.end()) {
                country_name = country->second;
            }
            return;
        }
    }
}

std::map<std::string, std::string> AppCore::WeatherCountries() const {
    std::lock_guard lock(weather_lock_);
    return weather_countries_;
}

}  // namespace torvex
