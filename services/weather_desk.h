#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/subsystem_host.h"
#include "services/weather_record.h"

namespace torvex {

class TimerWorkTable;

// The weather of a session: the country and station tables from the packed station list, the
// record of the last report, the hourly request and its answer. The record exists from a
// successful sign-in to the reset; the tables are filled after sign-in. One lock guards both,
// so any thread may call these.
class WeatherDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The code of the station the user chose; empty when none is chosen.
        virtual std::string ChosenWeatherStation() const = 0;
        // The address a station's report is fetched from, up to the station's code.
        virtual std::string WeatherSource() const = 0;
        // Arms the hourly weather timer, whose firing calls Request.
        virtual void ArmWeatherTimer() = 0;
    };

    explicit WeatherDesk(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    WeatherDesk(const WeatherDesk&) = delete;
    WeatherDesk& operator=(const WeatherDesk&) = delete;

    // Fills the country and station tables from the unpacked station list: one station a line,
    // "code:place:country name:country code". The first name given for a country code stays.
    void ParseStationList(std::string_view text);
    // After a successful sign-in: creates the record, arms the hourly timer and asks for the
    // weather; nothing when a record exists already.
    void Start();
    // Asks the weather source for the chosen station's report, and tells the user interface that
    // there is no temperature until it arrives. Nothing without a record or a chosen station.
    void Request();
    // Makes Request the hourly timer's work.
    void AddTimerWork(TimerWorkTable& timers);
    // The answer of a weather request: a WeatherEvent with the temperature when the answer holds
    // a report of the chosen station that gives one, else with ok false.
    void ParseResponse(const std::string& answer);
    // Forgets the tables and the record.
    void Reset();

    // False, out untouched, when no station has that country code; else out becomes that
    // country's stations in list order. The records stay the tables' and live until the reset.
    bool GetCountryStations(const std::string& country_code,
                            std::vector<const WeatherStation*>& out) const;
    // The country code the station is filed under; empty when no station has that code.
    void FindStationCountry(std::string_view station_code, std::string& country_code) const;
    // The station's place and its country's name; both empty when no station has that code, the
    // name also when the country has none.
    void FindStationPlace(std::string_view station_code, std::string& country_name,
                          std::string& place) const;
    // Country code -> country name, for the list of countries to choose from.
    std::map<std::string, std::string> Countries() const;

private:
    std::unique_ptr<Host> host_;
    mutable std::mutex lock_;
    std::unique_ptr<WeatherRecord> record_;
    std::map<std::string, std::string> countries_;  // country code -> name
    // Country code -> its stations in list order.
    std::map<std::string, std::vector<std::unique_ptr<WeatherStation>>> stations_;
};

}  // namespace torvex
