#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvex {

// What a field holds until a group gives it a value.
inline constexpr int32_t kMetarMissingInt = 2147483647;
inline constexpr float kMetarMissingFloat = 2147483648.0f;
inline constexpr double kMetarMissingDouble = 2147483647.0;

// A text field of N bytes with its NUL: longer values are cut to N - 1 characters.
template <std::size_t N>
class MetarText {
public:
    void Assign(std::string_view value) {
        const std::size_t length = value.size() < N - 1 ? value.size() : N - 1;
        value.copy(bytes_.data(), length);
        bytes_[length] = '\0';
    }
    void Clear() { bytes_[0] = '\0'; }

    std::string_view View() const { return std::string_view(bytes_.data()); }
    bool Empty() const { return bytes_[0] == '\0'; }
    bool operator==(std::string_view other) const { return View() == other; }

private:
    std::array<char, N> bytes_{};
};

// One runway visual range group (feet as written).
struct RunwayVisualRange {
    MetarText<6> runway;  // the characters between "R" and "/"
    uint16_t variable = 0;
    uint16_t below_minimum = 0;  // "M"
    uint16_t above_maximum = 0;  // "P"
    int32_t range = kMetarMissingInt;
    int32_t maximum = kMetarMissingInt;
    int32_t minimum = kMetarMissingInt;
};

// The dispatch visual range remark.
struct DispatchVisualRange {
    uint16_t variable = 0;
    uint16_t below_minimum = 0;
    uint16_t above_maximum = 0;
    int32_t range = kMetarMissingInt;
    int32_t maximum = kMetarMissingInt;
    int32_t minimum = kMetarMissingInt;
};

// When a weather phenomenon began and ended, from the remarks.
struct WeatherBeginEnd {
    MetarText<5> phenomenon;
    int32_t begin_hour = kMetarMissingInt;
    int32_t begin_minute = kMetarMissingInt;
    int32_t end_hour = kMetarMissingInt;
    int32_t end_minute = kMetarMissingInt;
};

struct MetarWind {
    MetarText<4> units;
    uint16_t variable = 0;  // "VRB"
    int32_t direction = kMetarMissingInt;
    int32_t speed = kMetarMissingInt;
    int32_t gust = kMetarMissingInt;
};

struct CloudLayer {
    MetarText<5> cover;  // "FEW", "SCT", "BKN", "OVC", "CLR", "SKC", "VV", or a digit and "CU"/"SC"
    MetarText<4> height_text;           // the three digits as written
    MetarText<4> cloud_type;            // "CB", "TCU" ...
    int32_t height = kMetarMissingInt;  // metres
};

// One decoded METAR or SPECI report. Every field starts missing: whole numbers as
// kMetarMissingInt, floats as kMetarMissingFloat, the one double as kMetarMissingDouble, texts
// empty, flags 0. A group that is not in the report leaves its fields missing.
struct MetarReport {
    // Remark groups kept as written.
    MetarText<6> cloud_type_group;  // "8/" and three cloud types
    MetarText<6> snow_depth_group;  // "4/" and three digits

    MetarText<6> report_type;  // "METAR" or "SPECI"
    MetarText<5> station;
    MetarText<3> visibility_direction;  // of the metric visibility
    std::array<MetarText<8>, 10> present_weather;

    MetarText<5> station_type;  // "AO1", "AO2" ...
    MetarText<10> second_site_visibility_place;
    MetarText<3> sector_visibility_direction;
    MetarText<12> obscuration_aloft_phenomena;
    MetarText<12> obscuration_aloft_cover;
    MetarText<4> variable_sky_lower_cover;
    MetarText<4> variable_sky_upper_cover;
    MetarText<3> lightning_direction;
    char low_cloud_type = '\0';
    char middle_cloud_type = '\0';
    char high_cloud_type = '\0';
    MetarText<10> second_site_ceiling_place;
    MetarText<3> virga_direction;
    MetarText<15> tornadic_activity;
    MetarText<10> tornadic_location;
    MetarText<4> tornadic_direction;
    MetarText<3> tornadic_movement;
    MetarText<6> ceiling_sensor_place;
    MetarText<6> visibility_sensor_place;
    std::array<MetarText<7>, 2> special_layers;  // layers without a usable height
    std::array<MetarText<12>, 2> surface_obscurations;
    std::array<MetarText<10>, 6> partial_obscuration_phenomena;
    MetarText<3> thunderstorm_location;
    MetarText<3> thunderstorm_movement;

    uint16_t precipitation_6h_indeterminate = 0;
    uint16_t precipitation_24h_indeterminate = 0;
    uint16_t ceiling_not_available = 0;
    uint16_t sea_level_pressure_not_available = 0;
    uint16_t no_special_reports = 0;
    uint16_t last_report = 0;
    uint16_t sunshine_not_available = 0;
    uint16_t automatic = 0;
    uint16_t corrected = 0;
    uint16_t nil_report = 0;
    uint16_t cavok = 0;
    uint16_t runway_visual_range_not_available = 0;
    uint16_t altimeter_in_inches_given = 0;
    uint16_t altimeter_in_hectopascal_given = 0;
    uint16_t virga = 0;
    uint16_t hail = 0;
    uint16_t ceiling_sensor_missing = 0;
    uint16_t visibility_sensor_missing = 0;
    uint16_t precipitation_sensor_missing = 0;
    uint16_t present_weather_sensor_missing = 0;
    uint16_t freezing_rain_sensor_missing = 0;
    uint16_t thunderstorm_sensor_missing = 0;
    uint16_t maintenance_needed = 0;
    uint16_t pressure_rising_rapidly = 0;
    uint16_t pressure_falling_rapidly = 0;
    uint16_t frontal_passage = 0;

    // Lightning: frequency, type, place, and a thunderstorm in the vicinity.
    uint16_t lightning_occasional = 0;
    uint16_t lightning_frequent = 0;
    uint16_t lightning_continuous = 0;
    uint16_t lightning_cloud_to_ground = 0;
    uint16_t lightning_in_cloud = 0;
    uint16_t lightning_cloud_to_cloud = 0;
    uint16_t lightning_cloud_to_air = 0;
    uint16_t lightning_distant = 0;
    uint16_t lightning_at_aerodrome = 0;
    uint16_t lightning_in_vicinity = 0;
    uint16_t lightning_overhead = 0;
    uint16_t thunderstorm_in_vicinity = 0;

    int32_t tornadic_distance = kMetarMissingInt;
    int32_t observation_hour = kMetarMissingInt;
    int32_t observation_minute = kMetarMissingInt;
    int32_t observation_day = kMetarMissingInt;
    int32_t variable_wind_from = kMetarMissingInt;
    int32_t variable_wind_to = kMetarMissingInt;
    int32_t vertical_visibility = kMetarMissingInt;  // metres
    int32_t temperature = kMetarMissingInt;          // whole °C
    int32_t dew_point = kMetarMissingInt;            // whole °C
    int32_t altimeter = kMetarMissingInt;            // hectopascal
    int32_t pressure_tendency = kMetarMissingInt;
    int32_t variable_ceiling_lower = kMetarMissingInt;
    int32_t variable_ceiling_upper = kMetarMissingInt;
    int32_t wind_shift_hour = kMetarMissingInt;
    int32_t wind_shift_minute = kMetarMissingInt;
    int32_t peak_wind_direction = kMetarMissingInt;
    int32_t peak_wind_speed = kMetarMissingInt;
    int32_t peak_wind_hour = kMetarMissingInt;
    int32_t peak_wind_minute = kMetarMissingInt;
    int32_t ceiling = kMetarMissingInt;            // feet
    int32_t estimated_ceiling = kMetarMissingInt;  // feet
    int32_t snow_increase = kMetarMissingInt;      // inches in the last hour
    int32_t snow_depth = kMetarMissingInt;         // inches
    int32_t sunshine_minutes = kMetarMissingInt;
    int32_t obscuration_aloft_height = kMetarMissingInt;  // feet
    int32_t variable_sky_height = kMetarMissingInt;       // feet
    int32_t partial_obscuration_amount = kMetarMissingInt;
    int32_t second_site_ceiling = kMetarMissingInt;
    int32_t snow_on_ground = kMetarMissingInt;  // inches
    int32_t tornadic_begin_hour = kMetarMissingInt;
    int32_t tornadic_begin_minute = kMetarMissingInt;
    int32_t tornadic_end_hour = kMetarMissingInt;
    int32_t tornadic_end_minute = kMetarMissingInt;

    float sector_visibility = kMetarMissingFloat;  // statute miles
    float water_equivalent_of_snow = kMetarMissingFloat;
    float second_site_visibility = kMetarMissingFloat;
    float visibility = kMetarMissingFloat;             // statute miles
    float visibility_metres = kMetarMissingFloat;      // four-digit form
    float visibility_kilometres = kMetarMissingFloat;  // "KM" form
    float pressure_change = kMetarMissingFloat;        // hectopascal in 3 hours
    float precipitation_3or6h = kMetarMissingFloat;    // inches
    float precipitation_24h = kMetarMissingFloat;
    float maximum_temperature_6h = kMetarMissingFloat;
    float minimum_temperature_6h = kMetarMissingFloat;
    float maximum_temperature_24h = kMetarMissingFloat;
    float minimum_temperature_24h = kMetarMissingFloat;
    float variable_visibility_minimum = kMetarMissingFloat;
    float variable_visibility_maximum = kMetarMissingFloat;
    float hourly_precipitation = kMetarMissingFloat;
    float tower_visibility = kMetarMissingFloat;
    float surface_visibility = kMetarMissingFloat;
    float temperature_tenths = kMetarMissingFloat;
    float dew_point_tenths = kMetarMissingFloat;
    float sea_level_pressure = kMetarMissingFloat;  // hectopascal
    float hailstone_size = kMetarMissingFloat;      // inches

    double altimeter_inches = kMetarMissingDouble;

    std::array<RunwayVisualRange, 12> runway_visual_ranges;
    DispatchVisualRange dispatch_visual_range;
    std::array<WeatherBeginEnd, 3> weather_begin_end;
    MetarWind wind;
    std::array<CloudLayer, 6> cloud_layers;
};

// Results of DecodeMetar.
inline constexpr int32_t kMetarDecoded = 0;
inline constexpr int32_t kMetarNullText = 8;
inline constexpr int32_t kMetarNoStation = 12;

}  // namespace torvex
