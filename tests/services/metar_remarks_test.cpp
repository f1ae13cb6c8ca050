/*
 * Decodes reports whose remark section, the part after RMK, carries the groups under test.
 * WithRemarks builds the text around a small body and returns a fresh record, so nothing carries
 * over between cases. Many remarks end in a plain group such as AO2: finding it shows that the
 * group before took only its own words. Numbers that are not given hold the kMetarMissing values,
 * while flags fall back to 0. Surface obscurations are the groups whose result also depends on the
 * layers in the body.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/metar_decoder.h"

namespace torvex {
namespace {

// A report with the given body groups after the station and the given remarks.
MetarReport WithRemarks(const std::string& remarks, const std::string& body = "10SM 12/08") {
    // The body may be replaced because some remarks are matched against its layers; RMK then
    // separates the two parts.
    const std::string text = "KABC " + body + " RMK " + remarks;
    MetarReport report;
    EXPECT_EQ(DecodeMetar(text.c_str(), report), kMetarDecoded) << text;
    return report;
}

TEST(MetarRemarksTest, TheWorkedRemarksGiveStationTypePeakWindShiftAndNumbers) {
    // Peak wind 28045/1955 splits into direction 280, speed 45 and the time 19:55. FROPA belongs
    // to the wind shift before it and only sets a flag.
    const MetarReport report =
        WithRemarks("AO2 PK WND 28045/1955 WSHFT 1930 FROPA SLP132 T01230078");

    EXPECT_EQ(report.station_type, "AO2");
    EXPECT_EQ(report.peak_wind_direction, 280);
    EXPECT_EQ(report.peak_wind_speed, 45);
    EXPECT_EQ(report.peak_wind_hour, 19);
    EXPECT_EQ(report.peak_wind_minute, 55);
    EXPECT_EQ(report.wind_shift_hour, 19);
    EXPECT_EQ(report.wind_shift_minute, 30);
    EXPECT_EQ(report.frontal_passage, 1);
    EXPECT_FLOAT_EQ(report.sea_level_pressure, 1013.2f);
    EXPECT_FLOAT_EQ(report.temperature_tenths, 12.3f);
    EXPECT_FLOAT_EQ(report.dew_point_tenths, 7.8f);
}

// A group given twice is ambiguous: its fields go back to missing, the second group's too.
TEST(MetarRemarksTest, ARepeatedGroupLeavesItsFieldsMissing) {
    // PK WND in two words and PKWND in one count as the same group, so this is a repeat even
    // though the spelling and the values differ.
    const MetarReport peak = WithRemarks("PK WND 28045/1955 PKWND 29050/2005");
    EXPECT_EQ(peak.peak_wind_direction, kMetarMissingInt);
    EXPECT_EQ(peak.peak_wind_speed, kMetarMissingInt);
    EXPECT_EQ(peak.peak_wind_hour, kMetarMissingInt);
    EXPECT_EQ(peak.peak_wind_minute, kMetarMissingInt);

    const MetarReport pressure = WithRemarks("SLP132 SLP135");
    EXPECT_EQ(pressure.sea_level_pressure, kMetarMissingFloat);

    const MetarReport shift = WithRemarks("WSHFT 1930 FROPA WSHFT 2000");
    // The whole group is withdrawn, including the flag from the first FROPA, which goes back to 0
    // and not to a missing value.
    EXPECT_EQ(shift.wind_shift_hour, kMetarMissingInt);
    EXPECT_EQ(shift.frontal_passage, 0);

    // Begin and end times are never ambiguous: up to three are kept.
    const MetarReport timed = WithRemarks("RAB15 SNB20 FGB25 BRB30");
    // The three slots hold RA, SN and FG; the fourth time, BRB30, is left out and does not disturb
    // them.
    EXPECT_EQ(timed.weather_begin_end[2].phenomenon, "FG");
    EXPECT_EQ(timed.weather_begin_end[2].begin_minute, 25);
}

TEST(MetarRemarksTest, TornadicActivity) {
    // Two digits after B are minutes only, so 13 leaves the hour missing. The 6 before the
    // direction is the distance.
    const MetarReport near = WithRemarks("TORNADO B13 6 NE");
    EXPECT_EQ(near.tornadic_activity, "TORNADO");
    EXPECT_EQ(near.tornadic_begin_minute, 13);
    EXPECT_EQ(near.tornadic_begin_hour, kMetarMissingInt);
    EXPECT_EQ(near.tornadic_distance, 6);
    EXPECT_EQ(near.tornadic_direction, "NE");

    // Four digits are hour and minute, so B1250E1310 gives 12:50 and 13:10. E appears here as the
    // end mark and, after MOV, as a direction; its place decides which one it is.
    const MetarReport timed = WithRemarks("TORNADO B1250E1310 DSNT MOV E AO2");
    EXPECT_EQ(timed.tornadic_begin_hour, 12);
    EXPECT_EQ(timed.tornadic_begin_minute, 50);
    EXPECT_EQ(timed.tornadic_end_hour, 13);
    EXPECT_EQ(timed.tornadic_end_minute, 10);
    EXPECT_EQ(timed.tornadic_location, "DSNT");
    EXPECT_EQ(timed.tornadic_movement, "E");
    EXPECT_EQ(timed.station_type, "AO2");

    // The plural is stored in the singular, the place may come before the times, and the end may
    // come before the begin.
    const MetarReport funnel = WithRemarks("FUNNEL CLOUDS VC STN E1305B1250 W");
    EXPECT_EQ(funnel.tornadic_activity, "FUNNEL CLOUD");
    EXPECT_EQ(funnel.tornadic_location, "VC STN");
    EXPECT_EQ(funnel.tornadic_end_hour, 13);
    EXPECT_EQ(funnel.tornadic_begin_minute, 50);
    EXPECT_EQ(funnel.tornadic_direction, "W");
}

TEST(MetarRemarksTest, WeatherBeginAndEndTimes) {
    // One word can hold several phenomena, each followed by its own times: RA from 15 to 30, then
    // SN from 30 with no end. Two digits leave the hour missing.
    const MetarReport report = WithRemarks("RAB15E30SNB30");
    EXPECT_EQ(report.weather_begin_end[0].phenomenon, "RA");
    EXPECT_EQ(report.weather_begin_end[0].begin_minute, 15);
    EXPECT_EQ(report.weather_begin_end[0].end_minute, 30);
    EXPECT_EQ(report.weather_begin_end[0].begin_hour, kMetarMissingInt);
    EXPECT_EQ(report.weather_begin_end[1].phenomenon, "SN");
    EXPECT_EQ(report.weather_begin_end[1].begin_minute, 30);
    EXPECT_TRUE(report.weather_begin_end[2].phenomenon.Empty());

    const MetarReport hours = WithRemarks("-TSRAE1255 AO2");
    // The field holds four characters, so the five of -TSRA lose the last one. The times are read
    // from the word itself and are not affected.
    EXPECT_EQ(hours.weather_begin_end[0].phenomenon, "-TSR");  // cut to the field
    EXPECT_EQ(hours.weather_begin_end[0].end_hour, 12);
    EXPECT_EQ(hours.weather_begin_end[0].end_minute, 55);
    EXPECT_EQ(hours.station_type, "AO2");
}

TEST(MetarRemarksTest, Lightning) {
    // The kinds are written straight after LTG in pairs of letters, so ICCG sets in-cloud and
    // cloud-to-ground. The word before LTG and the place after it belong to the same group.
    const MetarReport described = WithRemarks("OCNL LTGICCG DSNT W");
    EXPECT_EQ(described.lightning_occasional, 1);
    EXPECT_EQ(described.lightning_in_cloud, 1);
    EXPECT_EQ(described.lightning_cloud_to_ground, 1);
    EXPECT_EQ(described.lightning_cloud_to_cloud, 0);
    EXPECT_EQ(described.lightning_distant, 1);
    EXPECT_EQ(described.lightning_direction, "W");

    // Neither a place nor a direction after LTG: only LTG is taken and the walk goes on.
    const MetarReport bare = WithRemarks("FRQ LTG AO2");
    EXPECT_EQ(bare.lightning_frequent, 1);
    EXPECT_EQ(bare.station_type, "AO2");
    EXPECT_EQ(WithRemarks("LTG OHD").lightning_overhead, 1);
    EXPECT_EQ(WithRemarks("VCTS").thunderstorm_in_vicinity, 1);

    // SE directly after TS is the location, and only the direction after MOV is the movement.
    const MetarReport storm = WithRemarks("TS SE MOV NE");
    EXPECT_EQ(storm.thunderstorm_location, "SE");
    EXPECT_EQ(storm.thunderstorm_movement, "NE");
}

TEST(MetarRemarksTest, SurfaceObscurationsFollowTheBodyLayersUntilAThird) {
    // The remark counts only because its layer, SCT000, equals one the body has already stored
    // among the special layers.
    const MetarReport first = WithRemarks("FG SCT000", "1/4SM FG SCT000 12/08");
    EXPECT_EQ(first.surface_obscurations[0], "FG");

    // Another layer than the body's is no surface obscuration.
    EXPECT_TRUE(WithRemarks("FG BKN000", "1/4SM FG SCT000").surface_obscurations[0].Empty());

    // Each remark is paired with the next body layer: FG with the first FEW000, -SN with the
    // second. The entries share their index with special_layers.
    const MetarReport both = WithRemarks("FG FEW000 -SN FEW000", "1/4SM FG FEW000 FEW000");
    EXPECT_EQ(both.surface_obscurations[0], "FG");
    EXPECT_EQ(both.surface_obscurations[1], "-SN");
    EXPECT_EQ(both.special_layers[1], "FEW000");

    // A third such remark has no layer left to pair with. It clears both earlier obscurations and
    // the body's special layers as well, so a remark can undo what the body stored.
    const MetarReport third = WithRemarks("FG FEW000 -SN FEW000 HZ FEW000", "1/4SM FEW000 FEW000");
    EXPECT_TRUE(third.surface_obscurations[0].Empty());
    EXPECT_TRUE(third.surface_obscurations[1].Empty());
    EXPECT_TRUE(third.special_layers[0].Empty());
    EXPECT_TRUE(third.special_layers[1].Empty());
}

TEST(MetarRemarksTest, VisibilityRemarks) {
    const MetarReport plain = WithRemarks("VIS 1/2V2");
    EXPECT_EQ(plain.variable_visibility_minimum, kMetarMissingFloat);

    // The mixed number before V takes two words, 1 + 1/2 = 1.5, and the 2 after V is the maximum.
    const MetarReport mixed = WithRemarks("VIS 1 1/2V2");
    EXPECT_FLOAT_EQ(mixed.variable_visibility_minimum, 1.5f);
    EXPECT_FLOAT_EQ(mixed.variable_visibility_maximum, 2.0f);

    // Here the fraction follows the maximum as a word of its own and must be added to it: 2 + 1/2
    // = 2.5.
    const MetarReport whole = WithRemarks("VIS 1V2 1/2");
    EXPECT_FLOAT_EQ(whole.variable_visibility_minimum, 1.0f);
    EXPECT_FLOAT_EQ(whole.variable_visibility_maximum, 2.5f);

    const MetarReport fractions = WithRemarks("VIS 1/4V3/4");
    EXPECT_FLOAT_EQ(fractions.variable_visibility_minimum, 0.25f);
    EXPECT_FLOAT_EQ(fractions.variable_visibility_maximum, 0.75f);

    // Both remarks stand in one text, so the tower value must take its fraction and still leave
    // SFC for the next group.
    const MetarReport tower = WithRemarks("TWR VIS 1 1/2 SFC VIS 1/4");
    EXPECT_FLOAT_EQ(tower.tower_visibility, 1.5f);
    EXPECT_FLOAT_EQ(tower.surface_visibility, 0.25f);

    // A direction right after VIS makes it a sector visibility and keeps it apart from the
    // variable and second-site forms.
    const MetarReport sector = WithRemarks("VIS NE 2 1/2");
    EXPECT_EQ(sector.sector_visibility_direction, "NE");
    EXPECT_FLOAT_EQ(sector.sector_visibility, 2.5f);
    // A fraction above seven eighths is no part of the value.
    EXPECT_FLOAT_EQ(WithRemarks("VIS N 2 9/10").sector_visibility, 2.0f);

    // The same start with a place behind the value is the visibility at a second site; the place
    // is kept as written.
    const MetarReport second = WithRemarks("VIS 2 1/4 RMY11");
    EXPECT_FLOAT_EQ(second.second_site_visibility, 2.25f);
    EXPECT_EQ(second.second_site_visibility_place, "RMY11");
}

TEST(MetarRemarksTest, CeilingSkyAndObscurationRemarks) {
    // The two variable limits are kept as the plain three-digit numbers, 5 and 10, while the
    // ceilings below are multiplied: 17 x 100 = 1700 and 20 x 100 = 2000.
    const MetarReport varying = WithRemarks("CIG 005V010");
    EXPECT_EQ(varying.variable_ceiling_lower, 5);
    EXPECT_EQ(varying.variable_ceiling_upper, 10);
    EXPECT_EQ(WithRemarks("CIG017").ceiling, 1700);
    EXPECT_EQ(WithRemarks("CIGE020").estimated_ceiling, 2000);
    EXPECT_EQ(WithRemarks("CIGNO").ceiling_not_available, 1);

    const MetarReport second = WithRemarks("CIG 002 RY11");
    EXPECT_EQ(second.second_site_ceiling, 20);
    EXPECT_EQ(second.second_site_ceiling_place, "RY11");

    const MetarReport sky = WithRemarks("BKN014 V OVC");
    EXPECT_EQ(sky.variable_sky_lower_cover, "BKN");
    // In the remarks 014 means 14 x 100 = 1400. The same digits in a body layer would be
    // multiplied by 30, so the two heights cannot be compared directly.
    EXPECT_EQ(sky.variable_sky_height, 1400);
    EXPECT_EQ(sky.variable_sky_upper_cover, "OVC");

    // A phenomenon before a layer with a real height is an obscuration aloft. With 000 as the
    // height it would be tried as a surface obscuration.
    const MetarReport aloft = WithRemarks("FU BKN020");
    EXPECT_EQ(aloft.obscuration_aloft_phenomena, "FU");
    EXPECT_EQ(aloft.obscuration_aloft_cover, "BKN");
    EXPECT_EQ(aloft.obscuration_aloft_height, 2000);

    // After -X come two-letter phenomena and one closing digit: FG, HZ and the amount 2.
    const MetarReport partial = WithRemarks("-XFGHZ2");
    EXPECT_EQ(partial.partial_obscuration_phenomena[0], "FG");
    EXPECT_EQ(partial.partial_obscuration_phenomena[1], "HZ");
    EXPECT_EQ(partial.partial_obscuration_amount, 2);

    const MetarReport hail = WithRemarks("GR 1 3/4 VIRGA SW");
    EXPECT_EQ(hail.hail, 1);
    // The size is read as a mixed number, 1 + 3/4 = 1.75, and must stop before VIRGA.
    EXPECT_FLOAT_EQ(hail.hailstone_size, 1.75f);
    EXPECT_EQ(hail.virga, 1);
    EXPECT_EQ(hail.virga_direction, "SW");
    // M means less than the fraction, and half of it is stored: 1/4 / 2 = 0.125.
    EXPECT_FLOAT_EQ(WithRemarks("GR M1/4").hailstone_size, 0.125f);
}

TEST(MetarRemarksTest, DispatchVisualRange) {
    // M applies to the minimum and P to the maximum, so the letters around V have to be removed
    // before the numbers 1000 and 6000 are read.
    const MetarReport varying = WithRemarks("DVR/M1000VP6000FT");
    EXPECT_EQ(varying.dispatch_visual_range.variable, 1);
    EXPECT_EQ(varying.dispatch_visual_range.below_minimum, 1);
    EXPECT_EQ(varying.dispatch_visual_range.minimum, 1000);
    EXPECT_EQ(varying.dispatch_visual_range.maximum, 6000);
    EXPECT_EQ(WithRemarks("DVR/P6000FT").dispatch_visual_range.range, 6000);

    // Without the slash as its fourth character the word is skipped like any unknown one.
    const MetarReport skipped = WithRemarks("DVR1000FT AO2");
    EXPECT_EQ(skipped.dispatch_visual_range.range, kMetarMissingInt);
    EXPECT_EQ(skipped.station_type, "AO2");
}

// One remark and what it gives, for the coded number groups.
struct NumberCase {
    const char* remarks;
    // Reads one field from the decoded report. Integer fields and flags are cast to float so that
    // a single table covers them all; the whole numbers used here fit a float exactly.
    std::function<float(const MetarReport&)> field;
    float expected;
};

TEST(MetarRemarksTest, AdditiveNumberGroups) {
    // Groups with too few digits or with slashes must give exactly this value, not a number built
    // from what could be read.
    constexpr float kNone = kMetarMissingFloat;
    // Pressure is in tenths with the leading digits left off. Below 550 the base is 1000, so 549
    // gives 1054.9; from 550 on it is 900, so 550 gives 955.0 and 982 gives 998.2. Rain amounts
    // are hundredths, so 60217 gives 2.17, while 52032 is tendency 2 and a change of 3.2. Slashes
    // in 6//// leave the amount missing but set a flag of their own.
    const std::vector<NumberCase> cases = {
        {"SLP982", [](const MetarReport& r) { return r.sea_level_pressure; }, 998.2f},
        {"SLP132", [](const MetarReport& r) { return r.sea_level_pressure; }, 1013.2f},
        {"SLP 549", [](const MetarReport& r) { return r.sea_level_pressure; }, 1054.9f},
        {"SLP550", [](const MetarReport& r) { return r.sea_level_pressure; }, 955.0f},
        {"SLP98", [](const MetarReport& r) { return r.sea_level_pressure; }, kNone},
        {"T01230078", [](const MetarReport& r) { return r.temperature_tenths; }, 12.3f},
        {"T11230078", [](const MetarReport& r) { return r.temperature_tenths; }, -12.3f},
        {"T11230078", [](const MetarReport& r) { return r.dew_point_tenths; }, 7.8f},
        {"T0123", [](const MetarReport& r) { return r.temperature_tenths; }, 12.3f},
        {"T0123", [](const MetarReport& r) { return r.dew_point_tenths; }, kNone},
        {"10142", [](const MetarReport& r) { return r.maximum_temperature_6h; }, 14.2f},
        {"21001", [](const MetarReport& r) { return r.minimum_temperature_6h; }, -0.1f},
        {"401001015", [](const MetarReport& r) { return r.maximum_temperature_24h; }, 10.0f},
        {"401001015", [](const MetarReport& r) { return r.minimum_temperature_24h; }, -1.5f},
        {"52032", [](const MetarReport& r) { return r.pressure_change; }, 3.2f},
        {"52032", [](const MetarReport& r) { return float(r.pressure_tendency); }, 2.0f},
        {"5////", [](const MetarReport& r) { return float(r.pressure_tendency); },
         float(kMetarMissingInt)},
        {"P0009", [](const MetarReport& r) { return r.hourly_precipitation; }, 0.09f},
        {"P 12", [](const MetarReport& r) { return r.hourly_precipitation; }, 0.12f},
        {"60217", [](const MetarReport& r) { return r.precipitation_3or6h; }, 2.17f},
        {"6////", [](const MetarReport& r) { return r.precipitation_3or6h; }, kNone},
        {"6////", [](const MetarReport& r) { return float(r.precipitation_6h_indeterminate); },
         1.0f},
        {"70125", [](const MetarReport& r) { return r.precipitation_24h; }, 1.25f},
        {"98096", [](const MetarReport& r) { return float(r.sunshine_minutes); }, 96.0f},
        {"98///", [](const MetarReport& r) { return float(r.sunshine_not_available); }, 1.0f},
        {"933021", [](const MetarReport& r) { return r.water_equivalent_of_snow; }, 2.1f},
        {"4/021", [](const MetarReport& r) { return float(r.snow_on_ground); }, 21.0f},
        {"SNINCR 2/10", [](const MetarReport& r) { return float(r.snow_increase); }, 2.0f},
        {"SNINCR 2/10", [](const MetarReport& r) { return float(r.snow_depth); }, 10.0f},
    };
    for (const NumberCase& c : cases) {
        // Each row is decoded afresh, so rows that repeat a remark to look at another field do not
        // count as a repeated group.
        EXPECT_FLOAT_EQ(c.field(WithRemarks(c.remarks)), c.expected) << c.remarks;
    }

    const MetarReport types = WithRemarks("8/6//");
    // The word is kept whole, and its last three characters become the low, middle and high type.
    // They are stored as characters, so '/' is a value here and not a missing mark.
    EXPECT_EQ(types.cloud_type_group, "8/6//");
    EXPECT_EQ(types.low_cloud_type, '6');
    EXPECT_EQ(types.middle_cloud_type, '/');
    EXPECT_EQ(types.high_cloud_type, '/');
}

TEST(MetarRemarksTest, StatusAndMaintenanceIndicators) {
    // Several of these words end in NO, and PNO also has PWINO beside it, so each must be matched
    // as a whole word. VISNO and CHINO take the runway after them as their place.
    const MetarReport report = WithRemarks(
        "PRESFR PRESRR SLPNO NOSPECI LAST PWINO FZRANO TSNO $ RVRNO PNO VISNO RY11 CHINO RY06");
    EXPECT_EQ(report.pressure_falling_rapidly, 1);
    EXPECT_EQ(report.pressure_rising_rapidly, 1);
    EXPECT_EQ(report.sea_level_pressure_not_available, 1);
    EXPECT_EQ(report.no_special_reports, 1);
    EXPECT_EQ(report.last_report, 1);
    EXPECT_EQ(report.present_weather_sensor_missing, 1);
    EXPECT_EQ(report.freezing_rain_sensor_missing, 1);
    EXPECT_EQ(report.thunderstorm_sensor_missing, 1);
    EXPECT_EQ(report.maintenance_needed, 1);
    EXPECT_EQ(report.runway_visual_range_not_available, 1);
    EXPECT_EQ(report.precipitation_sensor_missing, 1);
    EXPECT_EQ(report.visibility_sensor_missing, 1);
    EXPECT_EQ(report.visibility_sensor_place, "RY11");
    EXPECT_EQ(report.ceiling_sensor_missing, 1);
    EXPECT_EQ(report.ceiling_sensor_place, "RY06");

    // Without its runway the sensor word is not a group.
    EXPECT_EQ(WithRemarks("CHINO").ceiling_sensor_missing, 0);
}

TEST(MetarRemarksTest, RadatIsSkippedWithTheWordAfterIt) {
    // 4/021 alone would give a snow depth of 21, so the missing value shows that it was skipped.
    // The final RADAT has no word after it, and the walk must simply end there.
    const MetarReport report = WithRemarks("RADAT 4/021 AO2 RADAT");
    EXPECT_EQ(report.snow_on_ground, kMetarMissingInt);
    EXPECT_EQ(report.station_type, "AO2");
}

}  // namespace
}  // namespace torvex
