/*
 * Decodes whole weather reports from text and checks the fields that the body groups, those before
 * RMK, leave in a MetarReport. Most tests go through Decoded, which expects success and returns a
 * fresh record; the tests of refused or damaged text call DecodeMetar themselves and reuse one
 * record, relying on the reset at the start of each call. Fields that a report does not give hold
 * the kMetarMissing values, numbers and flags aside that start at 0, and text fields are empty.
 * Tables of cases put one group after a station, often with a temperature group behind it to show
 * that decoding went on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/metar_decoder.h"

namespace torvex {
namespace {

MetarReport Decoded(const std::string& text) {
    MetarReport report;
    // A failed expectation does not stop the function, so the caller still gets the record and its
    // own checks run as well.
    EXPECT_EQ(DecodeMetar(text.c_str(), report), kMetarDecoded) << text;
    return report;
}

TEST(MetarDecoderTest, TheWorkedReportGivesEveryBodyGroup) {
    const MetarReport report =
        Decoded("KABC 061253Z 27015G25KT 10SM -RA BR BKN015 OVC030 12/08 A2992 RMK AO2");

    EXPECT_EQ(report.station, "KABC");
    EXPECT_EQ(report.observation_day, 6);
    EXPECT_EQ(report.observation_hour, 12);
    EXPECT_EQ(report.observation_minute, 53);
    EXPECT_EQ(report.wind.direction, 270);
    EXPECT_EQ(report.wind.speed, 15);
    EXPECT_EQ(report.wind.gust, 25);
    EXPECT_EQ(report.wind.units, "KT");
    EXPECT_EQ(report.wind.variable, 0);
    EXPECT_FLOAT_EQ(report.visibility, 10.0f);
    EXPECT_EQ(report.present_weather[0], "-RA");
    EXPECT_EQ(report.present_weather[1], "BR");
    EXPECT_TRUE(report.present_weather[2].Empty());
    EXPECT_EQ(report.cloud_layers[0].cover, "BKN");
    // A layer's height is its three digits times 30: 015 gives 15 x 30 = 450 and 030 gives 900.
    // The remark groups use other factors.
    EXPECT_EQ(report.cloud_layers[0].height, 450);
    EXPECT_EQ(report.cloud_layers[1].cover, "OVC");
    EXPECT_EQ(report.cloud_layers[1].height, 900);
    EXPECT_TRUE(report.cloud_layers[2].cover.Empty());
    EXPECT_EQ(report.temperature, 12);
    EXPECT_EQ(report.dew_point, 8);
    EXPECT_EQ(report.altimeter_in_inches_given, 1);
    // The four digits are hundredths, so 2992 becomes 29.92. The separate integer field altimeter
    // belongs to the Q form and stays missing here.
    EXPECT_DOUBLE_EQ(report.altimeter_inches, 29.92);
    // The remark section was handed on.
    EXPECT_EQ(report.station_type, "AO2");
    // Groups the report does not give stay missing.
    EXPECT_TRUE(report.report_type.Empty());
    EXPECT_EQ(report.altimeter, kMetarMissingInt);
    EXPECT_EQ(report.variable_wind_from, kMetarMissingInt);
    // Exact comparison is right for a missing value, which is stored as a constant and not
    // computed.
    EXPECT_EQ(report.visibility_metres, kMetarMissingFloat);
}

TEST(MetarDecoderTest, ANullTextAndAMissingStationAreRefusedWithTheRecordReset) {
    MetarReport report;
    // A leftover value that has to vanish, which shows that the record is reset even when the text
    // is refused.
    report.temperature = 30;
    EXPECT_EQ(DecodeMetar(nullptr, report), kMetarNullText);
    EXPECT_EQ(report.temperature, kMetarMissingInt);

    // Neither a time, a temperature pair, a report type nor RMK may pass for a station, and blank
    // text has no word to try.
    for (const char* text : {"", "   ", "12/08 A2992", "METAR 061253Z 12/08", "METAR", "RMK AO2"}) {
        report.temperature = 30;
        EXPECT_EQ(DecodeMetar(text, report), kMetarNoStation) << text;
        EXPECT_EQ(report.temperature, kMetarMissingInt) << text;
    }
    // What came before the station stays.
    EXPECT_EQ(DecodeMetar("SPECI 12345 061253Z", report), kMetarNoStation);
    EXPECT_EQ(report.report_type, "SPECI");
}

TEST(MetarDecoderTest, AReportTypeInFrontDecodesTheSame) {
    // The four-digit time carries no day, so the day stays missing. Calm wind gives real zeros and
    // not missing values, and M stands for minus, so M05/M12 is -5 and -12.
    const std::string body = "KXYZ 1253Z AUTO 00000KT 9999 M05/M12 Q1013";
    const MetarReport plain = Decoded(body);
    const MetarReport typed = Decoded("METAR " + body);

    EXPECT_EQ(typed.report_type, "METAR");
    for (const MetarReport* report : {&plain, &typed}) {
        EXPECT_EQ(report->station, "KXYZ");
        EXPECT_EQ(report->observation_day, kMetarMissingInt);
        EXPECT_EQ(report->observation_hour, 12);
        EXPECT_EQ(report->automatic, 1);
        EXPECT_EQ(report->wind.direction, 0);
        EXPECT_EQ(report->wind.speed, 0);
        EXPECT_FLOAT_EQ(report->visibility_metres, 9999.0f);
        EXPECT_EQ(report->temperature, -5);
        EXPECT_EQ(report->dew_point, -12);
        EXPECT_EQ(report->altimeter, 1013);
        EXPECT_EQ(report->altimeter_in_hectopascal_given, 1);
    }
}

TEST(MetarDecoderTest, AnUnknownWordIsSkippedAndDecodingResumes) {
    // 3/4SM is read after the unknown word, so one bad word costs neither the groups before it nor
    // those after it.
    const MetarReport report = Decoded("KABC 061253Z 27015KT XYZZY 3/4SM 12/08");
    EXPECT_FLOAT_EQ(report.visibility, 0.75f);
    EXPECT_EQ(report.temperature, 12);
}

// One wind group and the fields it should leave; when decoded is false the whole wind record must
// look untouched.
struct WindCase {
    const char* group;
    bool decoded;
    int32_t direction;
    int32_t speed;
    int32_t gust;
    uint16_t variable;
};

TEST(MetarDecoderTest, WindForms) {
    constexpr int32_t kNone = kMetarMissingInt;
    // The direction takes three digits and the speed two or three: 270115G125KT splits into 270,
    // 115 and gust 125. VRB sets the variable flag and leaves the direction missing, which differs
    // from the 0 of 00000KT.
    const std::vector<WindCase> cases = {
        {"VRB03KT", true, kNone, 3, kNone, 1},         {"VRB103KT", true, kNone, 103, kNone, 1},
        {"VRB03G15KT", true, kNone, 3, 15, 1},         {"00000KT", true, 0, 0, kNone, 0},
        {"27015G25KT", true, 270, 15, 25, 0},          {"270115G125KT", true, 270, 115, 125, 0},
        {"2701KT", false, kNone, kNone, kNone, 0},      // too short
        {"27015MPS", false, kNone, kNone, kNone, 0},    // other units
        {"27015GXXKT", false, kNone, kNone, kNone, 0},  // gust not digits
    };
    for (const WindCase& c : cases) {
        const MetarReport report = Decoded(std::string("KABC ") + c.group);
        EXPECT_EQ(report.wind.direction, c.direction) << c.group;
        EXPECT_EQ(report.wind.speed, c.speed) << c.group;
        EXPECT_EQ(report.wind.gust, c.gust) << c.group;
        EXPECT_EQ(report.wind.variable, c.variable) << c.group;
        // Empty units are the sign that no wind was stored, so a group that fails at its gust must
        // not leave the parts read before it.
        EXPECT_EQ(report.wind.units.Empty(), !c.decoded) << c.group;
    }

    // The range of directions is a group of its own and lands in the report's fields, beside the
    // wind record.
    const MetarReport varying = Decoded("KABC 27015KT 240V300");
    EXPECT_EQ(varying.variable_wind_from, 240);
    EXPECT_EQ(varying.variable_wind_to, 300);
}

struct TemperatureCase {
    const char* group;
    int32_t temperature;
    int32_t dew_point;
};

TEST(MetarDecoderTest, TemperatureAndDewPointForms) {
    constexpr int32_t kNone = kMetarMissingInt;
    // Each side stands alone: an empty or XX half is missing while the other half is kept, so
    // XX/M05 gives only the dew point. A word without a slash, or with no number on either side,
    // sets neither.
    const std::vector<TemperatureCase> cases = {
        {"12/08", 12, 8},     {"M05/M12", -5, -12},   {"M05/12", -5, 12},     {"05/M12", 5, -12},
        {"12/", 12, kNone},   {"M05/", -5, kNone},    {"XX/05", kNone, 5},    {"XX/M05", kNone, -5},
        {"12/XX", 12, kNone}, {"M12/XX", -12, kNone}, {"1208", kNone, kNone}, {"A/B", kNone, kNone},
    };
    for (const TemperatureCase& c : cases) {
        const MetarReport report = Decoded(std::string("KABC 1253Z ") + c.group);
        EXPECT_EQ(report.temperature, c.temperature) << c.group;
        EXPECT_EQ(report.dew_point, c.dew_point) << c.group;
    }
}

// One visibility group with the expected value in each of the three units; a decoded value fills
// just one of them.
struct VisibilityCase {
    const char* groups;
    float miles;
    float metres;
    float kilometres;
    const char* direction;
};

TEST(MetarDecoderTest, VisibilityForms) {
    constexpr float kNone = kMetarMissingFloat;
    // 1 1/2SM spans two words and sums to 1.5. A leading M or < gives 0, not the fraction after
    // it. A zero denominator is refused, and so is 123/4SM. Of the four-digit forms 0050, 0800 and
    // 4500 are accepted and 0000 and 0120 are not, yet 0120S still records its direction.
    const std::vector<VisibilityCase> cases = {
        {"1 1/2SM", 1.5f, kNone, kNone, ""},    {"3/4SM", 0.75f, kNone, kNone, ""},
        {"10SM", 10.0f, kNone, kNone, ""},      {"M1/4SM", 0.0f, kNone, kNone, ""},
        {"<1/4SM", 0.0f, kNone, kNone, ""},     {"10KM", kNone, kNone, 10.0f, ""},
        {"0800NE", kNone, 800.0f, kNone, "NE"}, {"9999", kNone, 9999.0f, kNone, ""},
        {"4500", kNone, 4500.0f, kNone, ""},    {"0050", kNone, 50.0f, kNone, ""},
        {"0000", kNone, kNone, kNone, ""},      {"0120", kNone, kNone, kNone, ""},
        {"0120S", kNone, kNone, kNone, "S"},    {"123/4SM", kNone, kNone, kNone, ""},
        {"1/0SM", kNone, kNone, kNone, ""},
    };
    for (const VisibilityCase& c : cases) {
        // The group stands between a wind and a temperature, so the last check below shows that
        // even a refused visibility does not end the decoding.
        const MetarReport report = Decoded(std::string("KABC 27015KT ") + c.groups + " 12/08");
        // These values are sums of halves and quarters or whole numbers, which a float holds
        // exactly, so plain equality works.
        EXPECT_EQ(report.visibility, c.miles) << c.groups;
        EXPECT_EQ(report.visibility_metres, c.metres) << c.groups;
        EXPECT_EQ(report.visibility_kilometres, c.kilometres) << c.groups;
        EXPECT_EQ(report.visibility_direction, c.direction) << c.groups;
        EXPECT_EQ(report.temperature, 12) << c.groups;
    }
}

TEST(MetarDecoderTest, RunwayVisualRangesUpToTwelve) {
    std::string text = "KABC 10SM R28L/M0600V1000FT R06/P6000FT";
    // Adds eleven groups, R13 to R23, to the two already there, which makes thirteen.
    for (int n = 3; n <= 13; ++n) {
        text += " R" + std::to_string(10 + n) + "/1200FT";
    }
    const MetarReport report = Decoded(text + " 12/08");

    const RunwayVisualRange& varying = report.runway_visual_ranges[0];
    EXPECT_EQ(varying.runway, "28L");
    EXPECT_EQ(varying.variable, 1);
    EXPECT_EQ(varying.below_minimum, 1);
    EXPECT_EQ(varying.minimum, 600);
    EXPECT_EQ(varying.maximum, 1000);
    // A varying range fills minimum and maximum and leaves the single range missing; a plain one
    // such as P6000FT fills range and sets its flag.
    EXPECT_EQ(varying.range, kMetarMissingInt);
    const RunwayVisualRange& above = report.runway_visual_ranges[1];
    EXPECT_EQ(above.runway, "06");
    EXPECT_EQ(above.above_maximum, 1);
    EXPECT_EQ(above.range, 6000);
    // Index 11 is the twelfth group, made with n = 12 and so named 10 + 12 = 22.
    EXPECT_EQ(report.runway_visual_ranges[11].runway, "22");
    // The thirteenth is skipped as an unknown word; the groups after it still decode.
    EXPECT_EQ(report.temperature, 12);

    // Without FT at the end the word is no visual range, and no part of it may be stored.
    const MetarReport metric = Decoded("KABC 10SM R28L/0600 12/08");
    EXPECT_TRUE(metric.runway_visual_ranges[0].runway.Empty());
}

TEST(MetarDecoderTest, PresentWeatherSplitsIntoEntriesAndStopsAtTen) {
    // A sign and a descriptor stay with the phenomenon that follows, so -SHRASN becomes -SHRA and
    // SN. VC likewise stays joined to SH.
    const MetarReport mixed = Decoded("KABC 10SM -SHRASN +TSRA VCSH BKN015");
    EXPECT_EQ(mixed.present_weather[0], "-SHRA");
    EXPECT_EQ(mixed.present_weather[1], "SN");
    EXPECT_EQ(mixed.present_weather[2], "+TSRA");
    EXPECT_EQ(mixed.present_weather[3], "VCSH");
    EXPECT_EQ(mixed.cloud_layers[0].cover, "BKN");

    // Eleven parts in one word: the first ten are kept, the word itself is not a match.
    const MetarReport full = Decoded("KABC 10SM RARARARARARARARARARA 12/08");
    EXPECT_EQ(full.present_weather[9], "RA");
    EXPECT_EQ(full.temperature, 12);

    // The part recognised before the unknown XX is kept.
    const MetarReport unknown = Decoded("KABC 10SM RAXX");
    EXPECT_EQ(unknown.present_weather[0], "RA");
}

TEST(MetarDecoderTest, SkyConditionLayersAndSpecialLayers) {
    // BKN999 gives 30000 and not 999 x 30 = 29970, so that height is a case of its own. 2CU040
    // shows that a cover need not be one of the usual abbreviations.
    const MetarReport layers = Decoded("KABC 10SM FEW020CB SCT100TCU 2CU040 BKN999");
    EXPECT_EQ(layers.cloud_layers[0].cover, "FEW");
    EXPECT_EQ(layers.cloud_layers[0].height_text, "020");
    EXPECT_EQ(layers.cloud_layers[0].cloud_type, "CB");
    EXPECT_EQ(layers.cloud_layers[0].height, 600);
    EXPECT_EQ(layers.cloud_layers[1].cloud_type, "TCU");
    EXPECT_EQ(layers.cloud_layers[2].cover, "2CU");
    EXPECT_EQ(layers.cloud_layers[3].height, 30000);

    const MetarReport obscured = Decoded("KABC 1/4SM FG VV002");
    // Vertical visibility uses the same factor, 2 x 30 = 60, and the group also takes the first
    // cloud layer.
    EXPECT_EQ(obscured.vertical_visibility, 60);
    EXPECT_EQ(obscured.cloud_layers[0].cover, "VV");
    EXPECT_EQ(Decoded("KABC 10SM CLR").cloud_layers[0].cover, "CLR");

    const MetarReport special = Decoded("KABC 10SM FEW/// SCT000 BKN010");
    // Layers with slashes or a height of 000 are kept as whole words in a list of their own and
    // use up no cloud layer, so BKN010 is still the first.
    EXPECT_EQ(special.special_layers[0], "FEW///");
    EXPECT_EQ(special.special_layers[1], "SCT000");
    EXPECT_EQ(special.cloud_layers[0].cover, "BKN");
}

TEST(MetarDecoderTest, AltimeterForms) {
    // A newline after the last group is no part of it. The Q form drops what follows the point,
    // and letters among the digits refuse the group without setting its flag.
    EXPECT_DOUBLE_EQ(Decoded("KABC 12/08 A2992\n").altimeter_inches, 29.92);
    EXPECT_EQ(Decoded("KABC 12/08 Q1013.5").altimeter, 1013);
    const MetarReport bad = Decoded("KABC 12/08 A29X9Z");
    EXPECT_EQ(bad.altimeter_in_inches_given, 0);
    EXPECT_EQ(bad.altimeter_inches, kMetarMissingDouble);
}

// Reports cut short, overlong or binary are read as far as they are valid and never past their
// end (the sanitizers watch the reads).
TEST(MetarDecoderTest, HostileTextIsReadOnlyWithinItsBounds) {
    const std::string worked =
        "KABC 061253Z 27015G25KT 10SM R28L/M0600V1000FT -RA BR BKN015 OVC030 12/08 A2992 RMK "
        "AO2 PK WND 28045/1955 RAB15E30SNB30 SLP132 T01230078";
    MetarReport report;
    // Cuts the report at each length from empty to complete, so every group is seen broken off at
    // every character. KABC is whole from the fourth character on, and from there the result is
    // success however the last word ends.
    for (std::size_t cut = 0; cut <= worked.size(); ++cut) {
        const std::string prefix = worked.substr(0, cut);
        const int32_t result = DecodeMetar(prefix.c_str(), report);
        EXPECT_EQ(result, cut >= 4 ? kMetarDecoded : kMetarNoStation) << prefix;
    }

    // A single word of 65536 digits, far longer than any real group, has to be passed over whole
    // for the temperature after it to be found.
    const std::string overlong = "KABC " + std::string(64 * 1024, '9') + " 12/08";
    ASSERT_EQ(DecodeMetar(overlong.c_str(), report), kMetarDecoded);
    EXPECT_EQ(report.temperature, 12);

    std::string binary = "KABC 27015KT ";
    // Starts at 1 because a zero byte would end the C string. The run contains blanks and line
    // breaks too, so it falls into several words.
    for (int byte = 1; byte < 256; ++byte) {
        binary += static_cast<char>(byte);
    }
    EXPECT_EQ(DecodeMetar(binary.c_str(), report), kMetarDecoded);
    EXPECT_EQ(report.wind.speed, 15);

    // Far more words than are read: the rest is ignored.
    std::string many = "KABC";
    for (int n = 0; n < 2000; ++n) {
        many += " RMK";
    }
    EXPECT_EQ(DecodeMetar(many.c_str(), report), kMetarDecoded);
}

}  // namespace
}  // namespace torvex
