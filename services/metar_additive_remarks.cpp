/*
 * Recognises the coded groups of a METAR's remarks and stores their values in a MetarReport. A
 * function looks at the word at index i, and at the next one where a group can span two; on a
 * match it fills its fields, moves i past the words used and returns true. On a mismatch it
 * returns false with i and the report unchanged, so the same word can be offered to another
 * function. Groups that differ only in their lead character or word share the helpers at the top.
 * Flags are set to 1 and never cleared here, so the report has to start out fresh.
 */
#include "services/metar_remark_groups.h"

#include <string_view>

namespace torvex::metar {
namespace {

using std::string_view;

// A word that is exactly the indicator sets its flag.
bool DecodeIndicator(const Tokens& tokens, std::size_t& i, string_view word, uint16_t& flag) {
    // The whole word is compared, so an indicator run together with other characters does not
    // count.
    if (tokens.At(i) != word) {
        return false;
    }
    flag = 1;
    ++i;
    return true;
}

// The indicator followed by the runway it concerns: "RY" and digits.
bool DecodeIndicatorWithPlace(const Tokens& tokens, std::size_t& i, string_view word,
                              uint16_t& flag, MetarText<6>& place) {
    // The next word is read before the indicator is known to be there and without a bounds check,
    // so Tokens::At has to accept an index past the last word. The length test refuses a bare
    // "RY". "VISNO RY06" sets the flag, stores "RY06" as the place and uses two words.
    const string_view runway = tokens.At(i + 1);
    if (tokens.At(i) != word || runway.size() <= 2 || runway.substr(0, 2) != "RY" ||
        !AllDigits(runway.substr(2), runway.size() - 2)) {
        return false;
    }
    flag = 1;
    place.Assign(runway);
    i += 2;
    return true;
}

bool IsSign(char c) {
    return c == '0' || c == '1';
}

// Three digits after a sign character: tenths, negative for "1".
float SignedTenths(char sign, string_view digits) {
    // Sign '1' with "015" gives -1.5 and sign '0' with "026" gives 2.6. The limit of 3 matters:
    // DecodeTemperatureTenths passes text that runs on into the dew point.
    const float value = static_cast<float>(NumberOf(digits, 3)) * 0.1f;
    return sign == '1' ? -value : value;
}

// "1snnn" or "2snnn": a 6-hour extreme; three slashes give no value.
bool DecodeExtreme6h(const Tokens& tokens, std::size_t& i, char lead, float& value) {
    const string_view token = tokens.At(i);
    // The length is tested first, which keeps the indexes after it in range. With lead '1',
    // "11021" gives -2.1 and "10142" gives 14.2. "1////" is a match too: it stores the missing
    // value and i still moves on.
    if (token.size() != 5 || token[0] != lead || (!IsSign(token[1]) && token[1] != '/')) {
        return false;
    }
    const string_view digits = token.substr(2);
    if (digits == "///") {
        value = kMetarMissingFloat;
    } else if (AllDigits(digits, 3)) {
        value = SignedTenths(token[1], digits);
    } else {
        return false;
    }
    ++i;
    return true;
}

// "6nnnn" or "7nnnn" in hundredths of an inch; four slashes: an amount that could not be told.
bool DecodePrecipitationGroup(const Tokens& tokens, std::size_t& i, char lead, float& amount,
                              uint16_t& indeterminate) {
    const string_view token = tokens.At(i);
    if (token.size() != 5 || token[0] != lead) {
        return false;
    }
    // "60217" gives 2.17. "60000" gives 0, which is an amount and not a missing one.
    if (AllDigits(token.substr(1), 4)) {
        amount = static_cast<float>(NumberOf(token.substr(1), 4)) * 0.01f;
    } else if (token.substr(1) == "////") {
        // The flag records that the group itself was present although it carries no amount.
        amount = kMetarMissingFloat;
        indeterminate = 1;
    } else {
        return false;
    }
    ++i;
    return true;
}

}  // namespace

bool DecodePressureFalling(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "PRESFR", report.pressure_falling_rapidly);
}

bool DecodePressureRising(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "PRESRR", report.pressure_rising_rapidly);
}

bool DecodeSeaLevelPressure(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token == "SLPNO") {
        report.sea_level_pressure_not_available = 1;
        ++i;
        return true;
    }
    // Stays empty when neither "SLP132" nor the split form "SLP 132" fits, and the length test
    // below then refuses the word. The split form uses two words, which is what the second
    // variable counts.
    string_view digits;
    std::size_t used = 1;
    if (token.size() == 6 && token.substr(0, 3) == "SLP") {
        digits = token.substr(3);
    } else if (token == "SLP") {
        digits = tokens.At(i + 1);
        used = 2;
    }
    if (digits.size() != 3 || !AllDigits(digits, 3)) {
        return false;
    }
    // Tenths of a hectopascal without the leading 9 or 10.
    const int32_t tenths = NumberOf(digits, 3);
    // The size of the number decides which leading figures were dropped: 132 is below 550 and
    // gives 13.2 + 1000 = 1013.2, while 982 gives 98.2 + 900 = 998.2. Results therefore run from
    // 955.0 to 1054.9.
    report.sea_level_pressure = static_cast<float>(tenths) * 0.1f + (tenths >= 550 ? 900 : 1000);
    i += used;
    return true;
}

bool DecodeNoSpecials(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "NOSPECI", report.no_special_reports);
}

bool DecodeLastReport(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "LAST", report.last_report);
}

bool DecodeCloudTypes(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token.size() != 5 || token.substr(0, 2) != "8/") {
        return false;
    }
    // The three places are checked before anything is stored, so a bad last character leaves the
    // report as it was.
    for (char type : token.substr(2)) {
        if (!IsDigit(type) && type != '/') {
            return false;
        }
    }
    report.cloud_type_group.Assign(token);
    // Kept as characters and not as numbers, since a slash may stand in for a digit: "8/6/1"
    // stores '6', '/' and '1'.
    report.low_cloud_type = token[2];
    report.middle_cloud_type = token[3];
    report.high_cloud_type = token[4];
    ++i;
    return true;
}

bool DecodeSnowIncrease(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view values = tokens.At(i + 1);
    if (tokens.At(i) != "SNINCR" || !IsFraction(values)) {
        return false;
    }
    // "SNINCR 2/10" gives an increase of 2 and a depth of 10. The position is used untested, so
    // IsFraction has to vouch for the slash.
    const std::size_t slash = values.find('/');
    report.snow_increase = NumberOf(values.substr(0, slash));
    report.snow_depth = NumberOf(values.substr(slash + 1));
    i += 2;
    return true;
}

bool DecodeSnowDepth(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    // The length of 5 sets this group apart from the 24-hour temperatures, which also begin with
    // '4' but have nine characters. "4/021" gives 21.
    if (token.size() != 5 || token.substr(0, 2) != "4/" || !AllDigits(token.substr(2), 3)) {
        return false;
    }
    report.snow_depth_group.Assign(token);
    report.snow_on_ground = NumberOf(token.substr(2), 3);
    ++i;
    return true;
}

bool DecodeWaterEquivalent(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token.size() != 6 || token.substr(0, 3) != "933" || !AllDigits(token, 6)) {
        return false;
    }
    // "933036" gives 3.6: the lead takes three digits and the amount, in tenths, the other three.
    report.water_equivalent_of_snow = static_cast<float>(NumberOf(token.substr(3), 3)) * 0.1f;
    ++i;
    return true;
}

bool DecodeSunshine(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token.size() != 5 || token.substr(0, 2) != "98") {
        return false;
    }
    const string_view minutes = token.substr(2);
    if (AllDigits(minutes, 3)) {
        report.sunshine_minutes = NumberOf(minutes, 3);
    } else if (minutes == "///") {
        // Only the flag is set; the minutes keep the value they had.
        report.sunshine_not_available = 1;
    } else {
        return false;
    }
    ++i;
    return true;
}

bool DecodeHourlyPrecipitation(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    string_view digits;
    std::size_t used = 1;
    // The digit test covers everything after the 'P', so other words with that letter in front,
    // such as "PNO", are left to their own decoders. "P009" gives 0.09, and "P 12" in two words
    // gives 0.12.
    if (MatchPattern(token, "'P'ddd") && AllDigits(token.substr(1), token.size() - 1)) {
        digits = token.substr(1);
    } else if (token == "P" && IsWholeNumber(tokens.At(i + 1))) {
        digits = tokens.At(i + 1);
        used = 2;
    } else {
        return false;
    }
    report.hourly_precipitation = static_cast<float>(NumberOf(digits)) * 0.01f;
    i += used;
    return true;
}

// The group looks the same for either period. Which one the amount covers is not worked out here.
bool DecodePrecipitation3or6h(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodePrecipitationGroup(tokens, i, '6', report.precipitation_3or6h,
                                    report.precipitation_6h_indeterminate);
}

bool DecodePrecipitation24h(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodePrecipitationGroup(tokens, i, '7', report.precipitation_24h,
                                    report.precipitation_24h_indeterminate);
}

bool DecodeTemperatureTenths(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    // Five characters carry the temperature alone, nine add the dew point. The digit test looks at
    // three characters only, because in the long form the dew point follows directly.
    if ((token.size() != 5 && token.size() != 9) || token[0] != 'T' || !IsSign(token[1]) ||
        !AllDigits(token.substr(2), 3)) {
        return false;
    }
    // Empty for the five-character form, and the length test then keeps dew[0] from being read.
    // "T00261015" splits into "0026" and "1015", that is 2.6 and -1.5. A dew point part that does
    // not parse is passed over and the temperature is still stored.
    const string_view dew = token.substr(5);
    const bool has_dew = dew.size() == 4 && IsSign(dew[0]) && AllDigits(dew.substr(1), 3);
    report.temperature_tenths = SignedTenths(token[1], token.substr(2));
    if (has_dew) {
        report.dew_point_tenths = SignedTenths(dew[0], dew.substr(1));
    }
    ++i;
    return true;
}

bool DecodeMaximumTemperature6h(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeExtreme6h(tokens, i, '1', report.maximum_temperature_6h);
}

bool DecodeMinimumTemperature6h(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeExtreme6h(tokens, i, '2', report.minimum_temperature_6h);
}

bool DecodeExtremeTemperatures24h(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token.size() != 9 || token[0] != '4') {
        return false;
    }
    // The maximum comes first, then the minimum: "401001015" splits into "0100" and "1015", giving
    // 10.0 and -1.5.
    const string_view parts[2] = {token.substr(1, 4), token.substr(5, 4)};
    // Both halves must pass before either is stored, so a broken second half cannot leave a lone
    // maximum behind.
    for (string_view part : parts) {
        const bool sign = IsSign(part[0]) || part[0] == '/';
        const bool value = AllDigits(part.substr(1), 3) || part.substr(1) == "///";
        if (!sign || !value) {
            return false;
        }
    }
    float* values[2] = {&report.maximum_temperature_24h, &report.minimum_temperature_24h};
    // A half needs a real sign and three digits to give a value. One with a slash in either place
    // is stored as missing, and the other half is not affected.
    for (int k = 0; k < 2; ++k) {
        const string_view part = parts[k];
        *values[k] = IsSign(part[0]) && AllDigits(part.substr(1), 3)
                         ? SignedTenths(part[0], part.substr(1))
                         : kMetarMissingFloat;
    }
    ++i;
    return true;
}

bool DecodePressureTendency(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token.size() != 5 || token[0] != '5' || token[1] < '0' || token[1] > '8') {
        return false;
    }
    const string_view change = token.substr(2);
    // "52032" gives tendency 2 and a change of 3.2. The change is stored without a sign, so its
    // direction has to be read from the tendency. With "52///" the tendency is stored and the
    // change keeps the value it had.
    if (AllDigits(change, 3)) {
        report.pressure_change = static_cast<float>(NumberOf(change, 3)) * 0.1f;
    } else if (change != "///") {
        return false;
    }
    report.pressure_tendency = token[1] - '0';
    ++i;
    return true;
}

bool DecodePresentWeatherSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "PWINO", report.present_weather_sensor_missing);
}

bool DecodeFreezingRainSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "FZRANO", report.freezing_rain_sensor_missing);
}

bool DecodeThunderstormSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "TSNO", report.thunderstorm_sensor_missing);
}

bool DecodeMaintenanceNeeded(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "$", report.maintenance_needed);
}

bool DecodeRunwayRangeNotAvailable(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "RVRNO", report.runway_visual_range_not_available);
}

bool DecodePrecipitationSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicator(tokens, i, "PNO", report.precipitation_sensor_missing);
}

// The runway is part of the match: "VISNO" without one after it returns false and sets nothing.
// The ceiling indicator below follows the same rule.
bool DecodeVisibilitySensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicatorWithPlace(tokens, i, "VISNO", report.visibility_sensor_missing,
                                    report.visibility_sensor_place);
}

bool DecodeCeilingSensorMissing(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodeIndicatorWithPlace(tokens, i, "CHINO", report.ceiling_sensor_missing,
                                    report.ceiling_sensor_place);
}

}  // namespace torvex::metar
