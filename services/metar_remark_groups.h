#pragma once

#include <cstddef>

#include "services/metar_report.h"
#include "services/metar_text.h"

// The remark groups of coded numbers and of status and maintenance words, called by the remark
// driver in its order. Each looks at the word at i (and the next one where its form has two);
// on a match it stores its fields and moves i past the words it used, otherwise it leaves i.
namespace torvex::metar {

bool DecodePressureFalling(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodePressureRising(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeSeaLevelPressure(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeNoSpecials(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeLastReport(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeCloudTypes(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeSnowIncrease(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeSnowDepth(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeWaterEquivalent(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeSunshine(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeHourlyPrecipitation(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodePrecipitation3or6h(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodePrecipitation24h(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeTemperatureTenths(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeMaximumTemperature6h(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeMinimumTemperature6h(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeExtremeTemperatures24h(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodePressureTendency(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodePresentWeatherSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeFreezingRainSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeThunderstormSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeMaintenanceNeeded(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeRunwayRangeNotAvailable(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodePrecipitationSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeVisibilitySensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i);
bool DecodeCeilingSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i);

}  // namespace torvex::metar
