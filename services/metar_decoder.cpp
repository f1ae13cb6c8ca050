/*
 * Decodes the text of one METAR into a MetarReport. DecodeMetar splits the text into words and
 * offers them to the body decoders in the order of a fixed table, sharing one word index i that a
 * decoder advances only when it matches. A word that no remaining decoder takes is skipped, and
 * the search resumes after the last group that matched, so the walk never goes back to an earlier
 * group. The station is the one group that must be present. The word "RMK" ends the body, and the
 * remarks are then left to DecodeMetarRemarks.
 */
#include "services/metar_decoder.h"

#include <array>
#include <cstring>
#include <string_view>

namespace torvex {
namespace {

using metar::AllDigits;
using metar::AllLettersOrDigits;
using metar::FractionValue;
using metar::IsDigit;
using metar::IsFraction;
using metar::IsLetter;
using metar::IsOneOf;
using metar::IsSpecialLayer;
using metar::IsWholeNumber;
using metar::MatchPattern;
using metar::NumberOf;
using metar::ReadVisualRange;
using metar::Tokens;

using std::string_view;

// A body group decoder: on a match it stores its fields and moves i past the words it used.
using GroupDecoder = bool (*)(const Tokens& tokens, MetarReport& report, std::size_t& i);

// Cloud heights in hundreds of feet, stored in metres; "999" stands for "30000 m or more".
int32_t HundredsOfFeetToMetres(int32_t hundreds) {
    // 100 feet count as 30 metres, so "025" gives 750. The callers pass at most three digits, and
    // 998 gives 29940, so a stored 30000 can only come from "999".
    return hundreds == 999 ? 30000 : hundreds * 30;
}

bool Contains(string_view text, string_view part) {
    return text.find(part) != string_view::npos;
}

bool DecodeReportType(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    // The word is optional. Without it the walk goes on to the station with i unmoved.
    if (token != "METAR" && token != "SPECI") {
        return false;
    }
    report.report_type.Assign(token);
    ++i;
    return true;
}

bool DecodeStation(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    // Only the form is tested, a letter and then three letters or digits; no list of stations is
    // consulted. The length test comes first and keeps token[0] in range.
    if (token.size() != 4 || !IsLetter(token[0]) || !AllLettersOrDigits(token.substr(1), 3)) {
        return false;
    }
    report.station.Assign(token);
    ++i;
    return true;
}

bool DecodeNil(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "NIL") {
        return false;
    }
    report.nil_report = 1;
    ++i;
    return true;
}

bool DecodeCorrection(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "COR") {
        return false;
    }
    report.corrected = 1;
    ++i;
    return true;
}

bool DecodeAutomatic(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "AUTO") {
        return false;
    }
    report.automatic = 1;
    ++i;
    return true;
}

bool DecodeDateTime(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    string_view token = tokens.At(i);
    // The 'Z' is optional. Once it is taken off, only lengths 4 and 6 are left to accept; a word
    // of 5 or 7 characters without it fails the next test.
    if ((token.size() == 5 || token.size() == 7) && token.back() == 'Z') {
        token.remove_suffix(1);
    }
    if ((token.size() != 4 && token.size() != 6) || !AllDigits(token, token.size())) {
        return false;
    }
    // "121651Z" gives day 12, hour 16 and minute 51. "1651Z" has no day, and that field keeps its
    // value. Dropping the two day digits lets both forms share the lines below.
    if (token.size() == 6) {
        report.observation_day = NumberOf(token, 2);
        token.remove_prefix(2);
    }
    report.observation_hour = NumberOf(token, 2);
    report.observation_minute = NumberOf(token.substr(2), 2);
    ++i;
    return true;
}

// Called by DecodeWind, which sets the units and moves i once this returns true. The direction
// field is left alone, as the flag takes its place.
bool DecodeVariableWind(string_view token, MetarReport& report) {
    static constexpr std::array<const char*, 5> kForms = {
        "'V''R''B'dd'K''T'", "'V''R''B'ddd'K''T'", "'V''R''B'ddd'G'ddd'K''T'",
        "'V''R''B'dd'G'dd'K''T'", "'V''R''B'dd'G'ddd'K''T'"};
    for (const char* form : kForms) {
        if (MatchPattern(token, form)) {
            report.wind.variable = 1;
            // The number starts after "VRB" and has two or three digits, so the limit of 3 may
            // reach the 'G' or 'K' and reading has to stop there. "VRB15G25KT" gives speed 15 and
            // gust 25.
            report.wind.speed = NumberOf(token.substr(3), 3);
            const std::size_t gust = token.find('G');
            if (gust != string_view::npos) {
                report.wind.gust = NumberOf(token.substr(gust + 1), 3);
            }
            return true;
        }
    }
    return false;
}

bool DecodeWind(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    const std::size_t knots = token.find("KT");
    // Seven characters are the shortest wind, such as "27015KT" or "VRB05KT".
    if (token.size() < 7 || knots == string_view::npos) {
        return false;
    }
    if (!DecodeVariableWind(token, report)) {
        const std::size_t gust = token.find('G');
        if (gust != string_view::npos) {
            const string_view gust_digits =
                gust < knots ? token.substr(gust + 1, knots - gust - 1) : string_view();
            // The direction has three digits and the speed two or three, so the 'G' can only stand
            // at 5 or 6. A 'G' after "KT" leaves the gust digits empty, and the length test
            // refuses them. In "27015G25KT" the 'G' is at 5 and "KT" at 8, which leaves "25" for
            // the gust.
            if (gust < 5 || gust > 6 || !AllDigits(token, gust) || gust_digits.size() < 2 ||
                gust_digits.size() > 3 || !AllDigits(gust_digits, 3)) {
                return false;
            }
            report.wind.gust = NumberOf(gust_digits);
        } else if (knots < 5 || knots > 6 || !AllDigits(token, knots)) {
            return false;
        }
        // The speed ends at the 'G' if there is one, otherwise at "KT". For "27015G25KT" that is
        // the text from 3 to 5, "15", and the direction is 270.
        const std::size_t speed_end = gust != string_view::npos ? gust : knots;
        report.wind.direction = NumberOf(token, 3);
        report.wind.speed = NumberOf(token.substr(3, speed_end - 3));
    }
    report.wind.units.Assign("KT");
    ++i;
    return true;
}

bool DecodeVariableWindDirection(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    const std::size_t v = token.find('V');
    // "240V300" gives 240 and 300. Digits are wanted right after the first 'V', which keeps words
    // such as "VV002" for the sky decoder.
    if (v == string_view::npos || !AllDigits(token, v) || !AllDigits(token.substr(v + 1), 3)) {
        return false;
    }
    report.variable_wind_from = NumberOf(token, v);
    report.variable_wind_to = NumberOf(token.substr(v + 1), 3);
    ++i;
    return true;
}

bool DecodeCavok(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "CAVOK") {
        return false;
    }
    // Only the flag is stored; the visibility and cloud fields are not filled in from it.
    report.cavok = 1;
    ++i;
    return true;
}

// "n/dSM" with one or two digits on each side.
bool IsStatuteFraction(string_view token) {
    const std::size_t slash = token.find('/');
    const std::size_t miles = token.find("SM");
    // The order is tested before the lengths are computed, since a "SM" ahead of the slash would
    // make the denominator's length wrap around.
    if (slash == string_view::npos || miles == string_view::npos || miles < slash) {
        return false;
    }
    const string_view numerator = token.substr(0, slash);
    const string_view denominator = token.substr(slash + 1, miles - slash - 1);
    return IsWholeNumber(numerator) && numerator.size() <= 2 && IsWholeNumber(denominator) &&
           denominator.size() <= 2;
}

// Meant for words IsStatuteFraction has accepted; the unit is cut off so that FractionValue sees
// "1/2" for "1/2SM".
float StatuteFractionValue(string_view token) {
    return FractionValue(token.substr(0, token.find("SM")));
}

bool IsMetricVisibility(int32_t v) {
    // The steps widen with the distance: 50 up to 500, 100 up to 3000, then 500. So 800 and 3500
    // pass, while 850 and 3100 do not. 9999 is no multiple of 500 and needs its own test. The
    // check keeps other four-digit words from passing as a visibility.
    return (v >= 50 && v <= 500 && v % 50 == 0) || (v >= 500 && v <= 3000 && v % 100 == 0) ||
           (v >= 3000 && v <= 9999 && v % 500 == 0) || v == 9999;
}

// The unit decides the field: statute miles, kilometres and metres are stored apart and not
// converted into each other. The branches go from the most particular form to the plainest, and
// the first that fits decides alone, so a word refused inside it is not tried as another form.
bool DecodeVisibility(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    static constexpr std::array<string_view, 8> kDirections = {"NE", "NW", "SE", "SW",
                                                               "N",  "S",  "E",  "W"};
    const string_view token = tokens.At(i);
    // "Less than a quarter mile" is stored as 0. It has to come before the fraction branch, which
    // would refuse the leading 'M' or '<'.
    if (token == "M1/4SM" || token == "<1/4SM") {
        report.visibility = 0.0f;
    } else if (const std::size_t km = token.find("KM"); km != string_view::npos) {
        if (!IsWholeNumber(token.substr(0, km))) {
            return false;
        }
        report.visibility_kilometres = static_cast<float>(NumberOf(token, km));
    } else if (Contains(token, "/") && Contains(token, "SM")) {
        if (!IsStatuteFraction(token)) {
            return false;
        }
        report.visibility = StatuteFractionValue(token);
    } else if (const std::size_t miles = token.find("SM"); miles != string_view::npos) {
        if (!IsWholeNumber(token.substr(0, miles))) {
            return false;
        }
        report.visibility = static_cast<float>(NumberOf(token, miles));
    } else if (IsWholeNumber(token) && token.size() <= 3) {
        const string_view next = tokens.At(i + 1);
        if (!IsStatuteFraction(next)) {
            return false;
        }
        report.visibility = static_cast<float>(NumberOf(token)) + StatuteFractionValue(next);
        // Steps over the whole miles; the shared step at the end then takes the fraction.
        ++i;
    } else if (token.size() >= 4 && AllDigits(token, 4)) {
        // "4000NE" gives 4000 metres and direction "NE". Other text after the four digits is
        // ignored and sets no direction.
        if (IsOneOf(token.substr(4), kDirections)) {
            report.visibility_direction.Assign(token.substr(4));
        }
        const int32_t metres = NumberOf(token, 4);
        if (!IsMetricVisibility(metres)) {
            return false;
        }
        report.visibility_metres = static_cast<float>(metres);
    } else {
        return false;
    }
    ++i;
    return true;
}

bool DecodeRunwayVisualRange(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    // The first entry with an empty runway is the free one, so repeated calls fill the entries in
    // order.
    std::size_t entry = 0;
    while (entry < report.runway_visual_ranges.size() &&
           !report.runway_visual_ranges[entry].runway.Empty()) {
        ++entry;
    }
    const string_view token = tokens.At(i);
    const std::size_t slash = token.find('/');
    // The tests depend on their order: the slash must be known to lie at 3 or later before the
    // letters between the two runway digits and the slash are cut out. When the entries are all in
    // use the word is refused.
    if (entry == report.runway_visual_ranges.size() || token.size() < 7 || token[0] != 'R' ||
        slash == string_view::npos || slash < 3 || !AllDigits(token.substr(1), 2) ||
        !metar::AllLetters(token.substr(3, slash - 3), slash - 3) ||
        token.substr(token.size() - 2) != "FT") {
        return false;
    }
    RunwayVisualRange& range = report.runway_visual_ranges[entry];
    // "R22R/2400FT" has its slash at 4, so the runway is "22R" and the value "2400". Storing the
    // runway is also what marks the entry as taken.
    range.runway.Assign(token.substr(1, slash - 1));
    // Between "/" and "FT"; the slash comes before "FT" since everything before it is R, digits
    // and letters.
    const string_view value = token.substr(slash + 1, token.size() - 2 - slash - 1);
    ReadVisualRange(value, range);
    ++i;
    return true;
}

bool DecodePresentWeather(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    // The longer codes stand ahead of the two-letter ones, so that a search in list order meets
    // "TSRA" before "TS". A new code should keep to that order.
    static constexpr std::array<string_view, 59> kCodes = {
        "BCFG", "BLDU", "BLSA", "BLPY",   "BLSN",   "FZBR",   "VCBR", "TSGR", "VCTS", "DRDU",
        "DRSA", "DRSN", "FZFG", "FZDZ",   "FZRA",   "PRFG",   "MIFG", "SHRA", "SHSN", "SHPE",
        "SHPL", "SHGS", "SHGR", "VCFG",   "VCFC",   "VCSS",   "VCDS", "TSRA", "TSPE", "TSPL",
        "TSSN", "VCSH", "VCPO", "VCBLDU", "VCBLSA", "VCBLSN", "BR",   "DU",   "DZ",   "DS",
        "FG",   "FC",   "FU",   "GS",     "GR",     "HZ",     "IC",   "PE",   "PL",   "PO",
        "RA",   "SN",   "SG",   "SQ",     "SA",     "SS",     "TS",   "VA",   "PY"};
    std::size_t entry = 0;
    while (entry < report.present_weather.size() && !report.present_weather[entry].Empty()) {
        ++entry;
    }
    string_view rest = tokens.At(i);
    // Needed for the repeat loop in DecodeMetar: without it an empty word would skip the loop
    // below and count as a match, and the repeats past the last word would not end.
    if (rest.empty()) {
        return false;
    }
    // One word may hold several codes, and each gets an entry of its own: "-RASN" is stored as
    // "-RA" and "SN", so the sign stays with the code it precedes. "+TSRA" fills a single entry.
    while (!rest.empty()) {
        const std::size_t sign = rest[0] == '+' || rest[0] == '-' ? 1 : 0;
        const string_view code = metar::FirstCodeAtStart(rest.substr(sign), kCodes);
        if (code.empty() || entry == report.present_weather.size()) {
            return false;
        }
        report.present_weather[entry++].Assign(rest.substr(0, sign + code.size()));
        rest.remove_prefix(sign + code.size());
    }
    ++i;
    return true;
}

bool DecodeSpecialLayers(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (!IsSpecialLayer(token)) {
        return false;
    }
    // The first layer has to be stepped over before the next word is read. A third one in a row is
    // not taken here.
    report.special_layers[0].Assign(token);
    ++i;
    // A second layer of either kind follows as special layer 2.
    const string_view next = tokens.At(i);
    if (IsSpecialLayer(next)) {
        report.special_layers[1].Assign(next);
        ++i;
    }
    return true;
}

bool IsCloudLayer(string_view token) {
    static constexpr std::array<string_view, 4> kCovers = {"OVC", "SCT", "FEW", "BKN"};
    // Six characters are the least, a cover of three and a height of three, as in "BKN025". A
    // cloud type may follow, as in "BKN025CB", and is not checked. The cover may also be a digit
    // with "CU" or "SC".
    if (token.size() < 6 || !AllDigits(token.substr(3), 3)) {
        return false;
    }
    const string_view cover = token.substr(0, 3);
    return IsOneOf(cover, kCovers) ||
           (IsDigit(cover[0]) && (cover.substr(1) == "CU" || cover.substr(1) == "SC"));
}

bool DecodeSkyCondition(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token == "CLR" || token == "SKC") {
        // A clear sky is recorded in the first layer's cover alone, without a height.
        report.cloud_layers[0].cover.Assign(token);
        ++i;
        return true;
    }
    // "VV002" gives a vertical visibility of 60 metres. "VV" goes into the first layer's cover, so
    // a reader of the layers sees that the sky is obscured.
    if (token.size() == 5 && token.substr(0, 2) == "VV" && AllDigits(token.substr(2), 3)) {
        report.vertical_visibility = HundredsOfFeetToMetres(NumberOf(token.substr(2), 3));
        report.cloud_layers[0].cover.Assign("VV");
        ++i;
        return true;
    }
    std::size_t layer = 0;
    // Takes consecutive layers until the entries are full or another kind of word comes. Layers
    // beyond that are left to the main loop.
    while (layer < report.cloud_layers.size() && IsCloudLayer(tokens.At(i))) {
        const string_view cloud = tokens.At(i);
        CloudLayer& stored = report.cloud_layers[layer++];
        stored.cover.Assign(cloud.substr(0, 3));
        stored.height_text.Assign(cloud.substr(3, 3));
        // Starting at 6 is valid for a six-character word too and gives an empty type. "BKN025CB"
        // gives cover "BKN", height text "025", type "CB" and a height of 750 metres.
        stored.cloud_type.Assign(cloud.substr(6, 3));
        stored.height = HundredsOfFeetToMetres(NumberOf(cloud.substr(3), 3));
        ++i;
    }
    return layer > 0;
}

bool DecodeTemperature(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    const std::size_t slash = token.find('/');
    if (slash == string_view::npos) {
        return false;
    }
    const string_view before = token.substr(0, slash);
    const string_view after = token.substr(slash + 1);
    // A leading 'M' means minus. The test for an empty part keeps before[0] from being read when
    // the word starts with the slash.
    const bool minus_before = !before.empty() && before[0] == 'M';
    const string_view before_digits = before.substr(minus_before ? 1 : 0);
    const int32_t before_sign = minus_before ? -1 : 1;
    // The four patterns cover words with only one usable side: the first two store the dew point,
    // the next two the temperature, and the other field keeps its value.
    if (MatchPattern(token, "aa'/'dd")) {
        report.dew_point = NumberOf(after);
    } else if (MatchPattern(token, "aa'/''M'dd")) {
        report.dew_point = -NumberOf(after.substr(1));
    } else if (MatchPattern(token, "dd'/'aa")) {
        report.temperature = NumberOf(before);
    } else if (MatchPattern(token, "'M'dd'/'aa")) {
        report.temperature = -NumberOf(before.substr(1));
    } else if (IsWholeNumber(before_digits) && IsWholeNumber(after)) {
        report.temperature = before_sign * NumberOf(before_digits);
        report.dew_point = NumberOf(after);
    } else if (IsWholeNumber(before_digits) && after.size() > 1 && after[0] == 'M' &&
               IsWholeNumber(after.substr(1))) {
        report.temperature = before_sign * NumberOf(before_digits);
        report.dew_point = -NumberOf(after.substr(1));
    } else if (!minus_before && IsWholeNumber(before) && after.size() > 1 &&
               IsWholeNumber(after.substr(1))) {
        report.temperature = NumberOf(before);
        report.dew_point = -NumberOf(after.substr(1));
    } else if (after.empty() && IsWholeNumber(before_digits) &&
               token.size() <= (minus_before ? 4u : 3u)) {
        report.temperature = before_sign * NumberOf(before_digits);
    } else {
        return false;
    }
    ++i;
    return true;
}

bool DecodeAltimeter(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    // Cleared on each attempt, matched or not. This cannot undo a match, because DecodeMetar does
    // not call the last group again once it has matched.
    report.altimeter_in_inches_given = 0;
    report.altimeter_in_hectopascal_given = 0;
    if (token.size() < 5 || (token[0] != 'A' && token[0] != 'Q')) {
        return false;
    }
    const string_view value = token.substr(1);
    // At least four characters follow the letter, so the subtraction cannot wrap around. The
    // second test lets the last two be something else, which admits a decimal part as in
    // "Q1013.2".
    if (!AllDigits(value, value.size()) && !AllDigits(value, value.size() - 2)) {
        return false;
    }
    if (token[0] == 'A') {
        report.altimeter_in_inches_given = 1;
        // "A2992" gives 29.92.
        report.altimeter_inches = NumberOf(value) / 100.0;  // hundredths of an inch
    } else {
        report.altimeter_in_hectopascal_given = 1;
        // With a decimal point only the first four digits are read, so "Q1013.2" gives 1013.
        report.altimeter = Contains(token, ".") ? NumberOf(value, 4) : NumberOf(value);
    }
    ++i;
    return true;
}

// The body groups in the order a report gives them; the station is the one that must be there.
constexpr std::array<GroupDecoder, 18> kBodyGroups = {DecodeReportType,
                                                      DecodeStation,
                                                      DecodeNil,
                                                      DecodeCorrection,
                                                      DecodeDateTime,
                                                      DecodeNil,
                                                      DecodeAutomatic,
                                                      DecodeCorrection,
                                                      DecodeWind,
                                                      DecodeVariableWindDirection,
                                                      DecodeCavok,
                                                      DecodeVisibility,
                                                      DecodeRunwayVisualRange,
                                                      DecodePresentWeather,
                                                      DecodeSpecialLayers,
                                                      DecodeSkyCondition,
                                                      DecodeTemperature,
                                                      DecodeAltimeter};
// Positions in kBodyGroups, counted from 0. Adding or moving an entry ahead of one of these means
// changing its number here, or the wrong group would be required or repeated. DecodeNil and
// DecodeCorrection are listed twice, since their words are accepted on either side of the date and
// time.
constexpr std::size_t kStationGroup = 1;
constexpr std::size_t kRunwayGroup = 12;
constexpr std::size_t kWeatherGroup = 13;

}  // namespace

int32_t DecodeMetar(const char* text, MetarReport& report) {
    // The report is reset before the text is looked at, so nothing from an earlier call remains,
    // even when the text is null.
    report = MetarReport{};
    if (text == nullptr) {
        return kMetarNullText;
    }
    const Tokens tokens{string_view(text, std::strlen(text))};

    std::size_t i = 0;
    std::size_t group = 0;
    std::size_t after_last_match = 0;
    bool station_found = false;
    while (i < tokens.Size() && tokens.At(i) != "RMK") {
        // No remaining group took the word, so it is skipped and the table resumes after the last
        // match. In "KJFK 121651Z FOO 27015KT" the date and time match as group 4, "FOO" fails 5
        // to 17 and is dropped, and the wind is then found from 5 again. After the altimeter the
        // remaining words are skipped one by one.
        if (group == kBodyGroups.size()) {
            ++i;
            group = after_last_match;
            continue;
        }
        if (kBodyGroups[group](tokens, report, i)) {
            after_last_match = group + 1;
            station_found = station_found || group == kStationGroup;
            // Runway ranges and weather may fill several words in a row, so their decoder is
            // called until it refuses one. Each match advances i, which brings the loop to an end.
            if (group == kRunwayGroup || group == kWeatherGroup) {
                while (kBodyGroups[group](tokens, report, i)) {
                }
            }
        } else if (group == kStationGroup) {
            // Decoding stops here unless the station is the first word or follows the report type.
            // Fields stored so far remain in the report.
            return kMetarNoStation;
        }
        ++group;
    }
    // Reached without a station when the words run out or "RMK" comes before the station group has
    // been tried, as with empty text or "METAR" alone.
    if (!station_found) {
        return kMetarNoStation;
    }
    // Words are left only if the loop stopped at "RMK". The index is not handed on, so
    // DecodeMetarRemarks has to find its own starting place.
    if (i < tokens.Size()) {
        DecodeMetarRemarks(tokens, report);
    }
    return kMetarDecoded;
}

}  // namespace torvex
