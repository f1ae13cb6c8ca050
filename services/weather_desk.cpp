/*
 * Keeps the station tables and the weather record of a session and carries a report from the
 * request to the user interface. Start creates the record, arms the timer and makes the first
 * request; later ones come from the timer. Request announces that there is no temperature yet and
 * starts the download, and ParseResponse decodes the answer and delivers the result. A null
 * record_ means no session, and both then do nothing. lock_ guards tables and record, and is
 * released before events are delivered or requests started.
 */
#include "services/weather_desk.h"

#include <algorithm>
#include <utility>

#include "commands/timer_service.h"
#include "commands/timer_work.h"
#include "foundation/text_helpers.h"

namespace torvex {

void WeatherDesk::ParseStationList(std::string_view text) {
    constexpr std::size_t kCountryCodeLength = 2;
    std::lock_guard lock(lock_);
    // Takes one line at a time; the last may lack its newline. Carriage returns are removed first,
    // so a blank line ending in both characters counts as empty. The tables are not cleared, so a
    // second list adds to the first.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::erase(line, '\r');
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        SplitString(fields, line.c_str(), ':');
        // Pads a short line with empty fields so that the indexes below are valid.
        // "EGLL:London:United Kingdom:GB" files London under "GB"; a line without a country code
        // is filed under the empty code and names no country.
        fields.resize(std::max<std::size_t>(fields.size(), 4));
        const std::string country_code = fields[3].substr(0, kCountryCodeLength);
        const std::string& country_name = fields[2];
        if (!country_code.empty() && !country_name.empty()) {
            countries_.emplace(country_code, country_name);
        }
        // Each station is allocated separately so that its address stays the same when the vector
        // grows; GetCountryStations hands out those addresses.
        stations_[country_code].push_back(
            std::make_unique<WeatherStation>(WeatherStation{fields[0], fields[1]}));
    }
}

// The inner block releases the lock before Request takes it again; the mutex is not recursive, so
// holding it would deadlock.
void WeatherDesk::Start() {
    {
        std::lock_guard lock(lock_);
        if (record_) {
            return;
        }
        record_ = std::make_unique<WeatherRecord>();
    }
    host_->ArmWeatherTimer();
    Request();
}

void WeatherDesk::Request() {
    std::string station;
    {
        std::lock_guard lock(lock_);
        station = host_->ChosenWeatherStation();
        if (!record_ || station.empty()) {
            return;
        }
    }
    // The page shows no data until the answer comes; shown after the request starts, this could
    // come after the answer's temperature and hide it.
    host_->Deliver(std::make_unique<WeatherEvent>(station));
    WebRequestSpec spec;
    spec.type = WEB_GET_WEATHER;
    spec.url = host_->WeatherSource() + station + ".TXT";
    // A request that cannot start is gone; the page shows no data until the next try.
    host_->StartRequest(std::move(spec));
}

// The station is the one chosen now, not the one chosen when the request was sent. An answer that
// comes after Reset is dropped without an event; one that cannot be decoded still delivers its
// event, without a temperature.
void WeatherDesk::ParseResponse(const std::string& answer) {
    auto event = std::make_unique<WeatherEvent>(host_->ChosenWeatherStation());
    {
        std::lock_guard lock(lock_);
        if (!record_) {
            return;
        }
        if (record_->DecodeMetar(answer, event->station)) {
            event->ok = 1;
            event->celsius = static_cast<int32_t>(record_->Temperature());
            // Computed from the whole-degree Celsius value, so the two figures agree.
            event->fahrenheit = FahrenheitFromCelsius(event->celsius);
        }
    }
    host_->Deliver(std::move(event));
}

// Ends the life of the stations GetCountryStations pointed to, and lets Start work again.
void WeatherDesk::Reset() {
    std::lock_guard lock(lock_);
    countries_.clear();
    stations_.clear();
    record_.reset();
}

bool WeatherDesk::GetCountryStations(const std::string& country_code,
                                     std::vector<const WeatherStation*>& out) const {
    std::lock_guard lock(lock_);
    const auto country = stations_.find(country_code);
    if (country == stations_.end()) {
        return false;
    }
    out.clear();
    for (const auto& station : country->second) {
        out.push_back(station.get());
    }
    return true;
}

// Searches country by country in code order, so a station listed under two countries gives the
// first. The output is cleared before the search, so station_code must not view into it.
void WeatherDesk::FindStationCountry(std::string_view station_code,
                                     std::string& country_code) const {
    country_code.clear();
    std::lock_guard lock(lock_);
    for (const auto& [code, stations] : stations_) {
        for (const auto& station : stations) {
            if (station->code == station_code) {
                country_code = code;
                return;
            }
        }
    }
}

void WeatherDesk::FindStationPlace(std::string_view station_code, std::string& country_name,
                                   std::string& place) const {
    country_name.clear();
    place.clear();
    std::lock_guard lock(lock_);
    for (const auto& [code, stations] : stations_) {
        for (const auto& station : stations) {
            if (station->code != station_code) {
                continue;
            }
            place = station->place;
            const auto country = countries_.find(code);
            if (country != countries_.end()) {
                country_name = country->second;
            }
            return;
        }
    }
}

// Returns a copy, which the caller can walk through without the lock.
std::map<std::string, std::string> WeatherDesk::Countries() const {
    std::lock_guard lock(lock_);
    return countries_;
}

void WeatherDesk::AddTimerWork(TimerWorkTable& timers) {
    // The work captures this desk, so the desk must outlive its entry in the table.
    timers.Add(kTimerWeather, [this] { Request(); });
}

}  // namespace torvex
