#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/core_event.h"

namespace torvex {

// The temperature of the last weather report that decoded, kept for one session.
class WeatherRecord {
public:
    // Decodes the report that begins at the first occurrence of the station code in the answer
    // and runs to the end of the answer. True, and the report's temperature kept, when the
    // station is there, the report decodes and it gives a temperature; otherwise false and the
    // record keeps what it held.
    bool DecodeMetar(std::string_view answer, std::string_view station);

    float Temperature() const { return temperature_; }

private:
    float temperature_ = 0.0f;  // whole °C
};

// One station of the station list.
struct WeatherStation {
    std::string code;   // four characters
    std::string place;  // Latin-1, as the list gives it
};

// Degrees Fahrenheit of a whole Celsius value, rounded toward minus infinity: -18 °C is -0.4 °F,
// shown as -1.
int32_t FahrenheitFromCelsius(int32_t celsius);

// The current temperature at the chosen station, or that there is none (yet).
class WeatherEvent : public CoreEvent {
public:
    explicit WeatherEvent(std::string station)
        : CoreEvent(CEV_WEATHER), station(std::move(station)) {}

    uint8_t ok = 0;          // a report for the station was decoded
    int32_t fahrenheit = 0;  // set only when ok
    int32_t celsius = 0;     // set only when ok
    std::string station;     // the station code when the event was made
};

}  // namespace torvex
