#include "services/weather_record.h"

#include <string>

#include "services/metar_decoder.h"

namespace torvex {

bool WeatherRecord::DecodeMetar(std::string_view answer, std::string_view station) {
    if (station.empty()) {
        return false;
    }
    const std::size_t start = answer.find(station);
    if (start == std::string_view::npos) {
        return false;
    }
    // The decoder reads a C string; a NUL inside the answer ends the report there.
    const std::string report_text(answer.substr(start));
    MetarReport report;
    if (torvex::DecodeMetar(report_text.c_str(), report) != kMetarDecoded ||
        report.temperature == kMetarMissingInt) {
        return false;
    }
    temperature_ = static_cast<float>(report.temperature);
    return true;
}

int32_t FahrenheitFromCelsius(int32_t celsius) {
    const int64_t scaled = int64_t{celsius} * 9 + 160;  // (C * 9/5 + 32) * 5
    const int64_t quotient = scaled / 5;
    return static_cast<int32_t>(scaled % 5 < 0 ? quotient - 1 : quotient);
}

}  // namespace torvex
