/*
 * Turns the words after "RMK" into fields of a MetarReport by offering the current word to a fixed
 * table of group decoders. The first decoder that matches stores its fields and moves the shared
 * index past the words it used, and the search then starts again from the top of the table.
 * Unmatched words are stepped over singly, yet some decoders look back at the word before theirs,
 * so a skipped word can still matter. Recognitions are counted per group, and a group met too
 * often has its fields reset. The body of the report must be decoded first, because surface
 * obscurations are compared with special layers already in the report.
 */
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "services/metar_decoder.h"
#include "services/metar_remark_groups.h"

namespace torvex {
namespace {

using metar::AllDigits;
using metar::FirstCodeAtStart;
using metar::FractionValue;
using metar::IsDigit;
using metar::IsDirection;
using metar::IsFraction;
using metar::IsOneOf;
using metar::IsWholeNumber;
using metar::NumberOf;
using metar::ReadVisualRange;
using metar::Tokens;

using std::string_view;

// All covers are three letters long; the decoders rely on this when they compare the first three
// characters of a word and read a height from the fourth on.
constexpr std::array<string_view, 4> kCovers = {"FEW", "SCT", "BKN", "OVC"};

// Phenomena that can obscure the sky, searched in this order.
constexpr std::array<string_view, 47> kObscuringPhenomena = {
    "BCFG", "BLDU",   "BLSA",   "BLPY",   "DRDU", "DRSA", "DRSN", "DZ",   "DS", "FZFG",
    "FZDZ", "FZRA",   "FG",     "FC",     "FU",   "GS",   "GR",   "HZ",   "IC", "MIFG",
    "PE",   "PO",     "RA",     "SHRA",   "SHSN", "SHPE", "SHGS", "SHGR", "SN", "SG",
    "SQ",   "SA",     "SS",     "TSRA",   "TSSN", "TSPE", "TSGS", "TSGR", "TS", "VCSH",
    "VCPO", "VCBLDU", "VCBLSA", "VCBLSN", "VCFG", "VCFC", "VA"};

// Weather that may stand before a surface obscuration layer, compared whole.
constexpr std::array<string_view, 98> kSurfaceWeather = {
    "-DZ",    "DZ",    "+DZ",   "FZDZ",   "-RA",   "RA",     "+RA",   "SHRA",  "TSRA",  "FZRA",
    "-SN",    "SN",    "+SN",   "DRSN",   "SHSN",  "TSSN",   "-SG",   "SG",    "+SG",   "IC",
    "-PE",    "PE",    "+PE",   "SHPE",   "TSPE",  "GR",     "SHGR",  "TSGR",  "GS",    "SHGS",
    "TSGS",   "-GS",   "+GS",   "TS",     "VCTS",  "-TSRA",  "TSRA",  "+TSRA", "-TSSN", "TSSN",
    "+TSSN",  "-TSPE", "TSPE",  "+TSPE",  "-TSGS", "TSGS",   "+TSGS", "VCSH",  "-SHRA", "+SHRA",
    "-SHSN",  "+SHSN", "-SHPE", "+SHPE",  "-SHGS", "+SHGS",  "-FZDZ", "+FZDZ", "-FZRA", "+FZRA",
    "FZFG",   "+FZFG", "BR",    "FG",     "VCFG",  "MIFG",   "PRFG",  "BCFG",  "FU",    "VA",
    "DU",     "DRDU",  "BLDU",  "SA",     "DRSA",  "BLSA",   "HZ",    "BLPY",  "BLSN",  "+BLSN",
    "VCBLSN", "BLSA",  "+BLSA", "VCBLSA", "+BLDU", "VCBLDU", "PO",    "VCPO",  "SQ",    "FC",
    "+FC",    "VCFC",  "SS",    "+SS",    "VCSS",  "DS",     "+DS",   "VCDS"};

// Weather whose begin and end the remarks give.
constexpr std::array<string_view, 100> kTimedWeather = {
    "FC",    "-DZ",   "DZ",     "+DZ",   "FZDZ",  "-RA",    "RA",    "+RA",    "SHRA",  "TSRA",
    "FZRA",  "-SN",   "SN",     "+SN",   "DRSN",  "BLSN",   "SHSN",  "TSSN",   "-SG",   "SG",
    "+SG",   "IC",    "-PE",    "PE",    "+PE",   "SHPE",   "TSPE",  "GR",     "SHGR",  "TSGR",
    "GS",    "SHGS",  "TSGS",   "-GS",   "+GS",   "TS",     "VCTS",  "-TSRA",  "TSRA",  "+TSRA",
    "-TSSN", "TSSN",  "+TSSN",  "-TSPE", "TSPE",  "+TSPE",  "-TSGS", "TSGS",   "+TSGS", "VCSH",
    "-SHRA", "+SHRA", "-SHSN",  "+SHSN", "-SHPE", "+SHPE",  "-SHGS", "+SHGS",  "-FZDZ", "+FZDZ",
    "-FZRA", "+FZRA", "FZFG",   "+FZFG", "BR",    "FG",     "VCFG",  "MIFG",   "PRFG",  "BCFG",
    "FU",    "VA",    "DU",     "DRDU",  "BLDU",  "SA",     "DRSA",  "BLSA",   "HZ",    "BLPY",
    "BLSN",  "+BLSN", "VCBLSN", "BLSA",  "+BLSA", "VCBLSA", "+BLDU", "VCBLDU", "PO",    "VCPO",
    "SQ",    "FC",    "+FC",    "VCFC",  "SS",    "+SS",    "VCSS",  "DS",     "+DS",   "VCDS"};

// Every timed weather code followed by "B", then every one followed by "E", in search order.
const std::vector<std::string>& BeginEndEntries() {
    // Built once, on the first call; the language makes this initialisation of a local static safe
    // across threads. The strings live until the program ends, so a view into one of them stays
    // valid.
    static const std::vector<std::string> entries = [] {
        std::vector<std::string> built;
        for (const char mark : {'B', 'E'}) {
            for (string_view code : kTimedWeather) {
                // The mark is part of the entry, so a match shows both the weather and whether its
                // begin or its end comes first: "RAB" is rain beginning. The caller splits off the
                // last character again.
                built.push_back(std::string(code) + mark);
            }
        }
        return built;
    }();
    return entries;
}

// A time of at most 99 is minutes past the hour; a larger one is hours and minutes.
void StoreTime(int32_t value, int32_t& hour, int32_t& minute) {
    // 1456 gives hour 14 and minute 56, while 15 gives minute 15 and leaves hour untouched, so a
    // missing hour stays missing.
    if (value > 99) {
        hour = value / 100;
        minute = value % 100;
    } else {
        minute = value;
    }
}

// A whole number plus a fraction; a fraction over zero makes the sum unknown.
float AddFraction(float whole, string_view fraction) {
    // The missing value is an ordinary float used as a marker. Adding the whole number to it would
    // give something that no longer compares equal to the marker, so it is passed on unchanged.
    // For example, 1 and "1/2" give 1.5.
    const float part = FractionValue(fraction);
    return part == kMetarMissingFloat ? kMetarMissingFloat : whole + part;
}

// Whether the text is nothing but phenomenon codes, one after another.
bool IsMadeOfPhenomena(string_view text) {
    if (text.empty()) {
        return false;
    }
    // Takes one code off the front per turn, the first in list order that fits, and does not go
    // back to try another. "BLDUFG" passes as BLDU then FG; any remainder that starts with no code
    // fails the whole word.
    while (!text.empty()) {
        const string_view code = FirstCodeAtStart(text, kObscuringPhenomena);
        if (code.empty()) {
            return false;
        }
        text.remove_prefix(code.size());
    }
    return true;
}

// The digits of a tornadic "B" or "E" time: digits only, at most four; anything else gives no
// value.
void ReadTornadicTime(string_view digits, int32_t& hour, int32_t& minute) {
    // The limit of four digits keeps the hour that StoreTime derives to two digits. On rejected
    // text both fields keep their earlier values.
    if (IsWholeNumber(digits) && digits.size() <= 4) {
        StoreTime(NumberOf(digits), hour, minute);
    }
}

// "Bhhmm", "Ehhmm", "BhhmmEhhmm" or "EhhmmBhhmm".
void ReadTornadicTimes(string_view token, MetarReport& report) {
    // The caller must pass a word that starts with "B" or "E", since the first character is read
    // without a length check.
    const bool begins = token[0] == 'B';
    // Index 0 is the begin and 1 the end, so first and 1 - first select the fields for the leading
    // mark and for the other one, and both orders share the same code.
    int32_t* hours[2] = {&report.tornadic_begin_hour, &report.tornadic_end_hour};
    int32_t* minutes[2] = {&report.tornadic_begin_minute, &report.tornadic_end_minute};
    const int first = begins ? 0 : 1;
    // In "B1425E40" the other mark is at 5, so the four characters from 1 give begin 14:25, and
    // "40" after the mark gives end minute 40 with the end hour untouched.
    const std::size_t second_mark = token.find(begins ? 'E' : 'B', 1);
    ReadTornadicTime(
        token.substr(1, second_mark == string_view::npos ? string_view::npos : second_mark - 1),
        *hours[first], *minutes[first]);
    if (second_mark != string_view::npos) {
        ReadTornadicTime(token.substr(second_mark + 1), *hours[1 - first], *minutes[1 - first]);
    }
}

// Needs an activity word first, then accepts times, distance, place and movement in any order
// until a word fits none of them. "TORNADO B13 6 NE" gives begin minute 13, distance 6 and
// direction NE, and uses four words. When a part is repeated within the group, the later one
// overwrites the earlier.
bool DecodeTornadicActivity(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    static constexpr std::array<string_view, 5> kActivities = {"TORNADO", "TORNADOS", "TORNADOES",
                                                               "WATERSPOUT", "WATERSPOUTS"};
    // Works on a copy of the index, so i still points at the first word whenever the function
    // returns false.
    std::size_t k = i;
    if (IsOneOf(tokens.At(k), kActivities)) {
        report.tornadic_activity.Assign(tokens.At(k));
        k += 1;
    } else if (tokens.At(k) == "FUNNEL" &&
               (tokens.At(k + 1) == "CLOUD" || tokens.At(k + 1) == "CLOUDS")) {
        report.tornadic_activity.Assign("FUNNEL CLOUD");
        k += 2;
    } else {
        return false;
    }
    // Each accepted branch moves k on by at least one word and anything else breaks out, so the
    // loop ends. The word that stops it is left for the driver to offer to the other groups.
    for (;;) {
        const string_view token = tokens.At(k);
        if (IsDirection(token)) {
            // Before the times: "E" alone is the east, not an end time without digits.
            report.tornadic_direction.Assign(token);
            ++k;
        } else if (!token.empty() && (token[0] == 'B' || token[0] == 'E')) {
            ReadTornadicTimes(token, report);
            ++k;
        } else if (IsWholeNumber(token) && IsDirection(tokens.At(k + 1))) {
            // A number counts as a distance only with a direction right after it; any other number
            // ends the group and stays unread.
            report.tornadic_distance = NumberOf(token);
            report.tornadic_direction.Assign(tokens.At(k + 1));
            k += 2;
        } else if (token == "DSNT") {
            report.tornadic_location.Assign("DSNT");
            ++k;
        } else if (token == "VC" || token == "VCY") {
            // "STN" is looked for one word ahead because the place may be one word or two; k must
            // advance by the matching amount or "STN" would end the group early.
            const bool station = tokens.At(k + 1) == "STN";
            report.tornadic_location.Assign(station ? "VC STN" : "VC");
            k += station ? 2 : 1;
        } else if (token == "MOV") {
            // "MOV" is used up even when no direction follows, in which case the movement keeps
            // its earlier value and the loop goes on with the next word.
            if (IsDirection(tokens.At(k + 1))) {
                report.tornadic_movement.Assign(tokens.At(k + 1));
                ++k;
            }
            ++k;
        } else {
            break;
        }
    }
    i = k;
    return true;
}

// Accepts the type with either the letter O or the digit 0 in second place and stores it as
// written, so users of station_type must expect both spellings.
bool DecodeStationType(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    static constexpr std::array<string_view, 10> kTypes = {"A01", "A01A", "A02",  "A02A", "AOA",
                                                           "A0A", "AO1",  "AO1A", "AO2",  "AO2A"};
    if (!IsOneOf(tokens.At(i), kTypes)) {
        return false;
    }
    report.station_type.Assign(tokens.At(i));
    ++i;
    return true;
}

// Finds the data word behind "PK WND", "PKWND" or a bare "PK", and remembers how many words the
// form takes. The two-word form is tested first; otherwise the bare "PK" test would take "WND" as
// the data and reject the group.
bool DecodePeakWind(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    string_view data;
    std::size_t used = 0;
    if (tokens.At(i) == "PK" && tokens.At(i + 1) == "WND") {
        data = tokens.At(i + 2);
        used = 3;
    } else if (tokens.At(i) == "PKWND" || tokens.At(i) == "PK") {
        data = tokens.At(i + 1);
        used = 2;
    } else {
        return false;
    }
    // dddff(f)/(hh)mm
    const std::size_t slash = data.find('/');
    // Five digits, a slash and two digits make the shortest length of 8; six digits, a slash and
    // four digits make the longest of 11. All checks come before the first store, so a malformed
    // word changes nothing in the report.
    if (slash == string_view::npos || data.size() < 8 || data.size() > 11 || slash < 3 ||
        slash > 6 || !AllDigits(data, slash) || !IsWholeNumber(data.substr(slash + 1))) {
        return false;
    }
    // "28045/1955" has its slash at 5: the first three digits give direction 280, the two before
    // the slash speed 45, and the rest hour 19 and minute 55.
    report.peak_wind_direction = NumberOf(data, 3);
    report.peak_wind_speed = NumberOf(data.substr(3, slash - 3));
    StoreTime(NumberOf(data.substr(slash + 1)), report.peak_wind_hour, report.peak_wind_minute);
    i += used;
    return true;
}

// "WSHFT 1715 FROPA" gives 17:15 and sets the frontal passage flag. Without a usable time the
// group does not match, and a "FROPA" elsewhere is not looked at.
bool DecodeWindShift(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view time = tokens.At(i + 1);
    if (tokens.At(i) != "WSHFT" || !IsWholeNumber(time) || time.size() > 4) {
        return false;
    }
    StoreTime(NumberOf(time), report.wind_shift_hour, report.wind_shift_minute);
    i += 2;
    if (tokens.At(i) == "FROPA") {
        report.frontal_passage = 1;
        ++i;
    }
    return true;
}

// "<place> VIS" and a whole number, a whole number and a fraction, or a fraction.
bool DecodePlaceVisibility(const Tokens& tokens, std::size_t& i, string_view place, float& value) {
    // Shared by the tower and surface decoders, which differ just in the place word and the field
    // bound to value. That field is written only after a number or fraction has been recognised.
    if (tokens.At(i) != place || tokens.At(i + 1) != "VIS") {
        return false;
    }
    const string_view first = tokens.At(i + 2);
    if (IsWholeNumber(first)) {
        value = static_cast<float>(NumberOf(first));
        i += 3;
        // The index already stands behind the whole number here, so the fraction is optional: "TWR
        // VIS 1 1/2" gives 1.5 and uses four words, "TWR VIS 2" gives 2 and uses three.
        if (IsFraction(tokens.At(i))) {
            value = AddFraction(value, tokens.At(i));
            ++i;
        }
        return true;
    }
    if (IsFraction(first)) {
        value = FractionValue(first);
        i += 3;
        return true;
    }
    return false;
}

bool DecodeTowerVisibility(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodePlaceVisibility(tokens, i, "TWR", report.tower_visibility);
}

bool DecodeSurfaceVisibility(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    return DecodePlaceVisibility(tokens, i, "SFC", report.surface_visibility);
}

// Three groups start with the word "VIS". This one is tried first and needs a "V" between two
// values; on a mismatch it leaves i alone, so that the second site and sector decoders can try the
// same words.
bool DecodeVariableVisibility(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "VIS") {
        return false;
    }
    const string_view first = tokens.At(i + 1);
    const string_view second = tokens.At(i + 2);
    const std::size_t second_v = second.find('V');
    const std::size_t first_v = first.find('V');
    float minimum = 0;
    float maximum = 0;
    std::size_t used = 0;
    // The "V" may stand in the second word, when the minimum has a fraction of its own, or in the
    // first. The bound of 4 on its position limits the fraction before it to four characters, such
    // as "1/2" or "1/16".
    if (IsWholeNumber(first) && second_v != string_view::npos && second_v <= 4 &&
        IsFraction(second.substr(0, second_v)) && IsWholeNumber(second.substr(second_v + 1))) {
        // VIS 1 1/2V2
        minimum = AddFraction(static_cast<float>(NumberOf(first)), second.substr(0, second_v));
        maximum = static_cast<float>(NumberOf(second.substr(second_v + 1)));
        used = 3;
    } else if (first_v != string_view::npos && IsWholeNumber(first.substr(0, first_v)) &&
               IsWholeNumber(first.substr(first_v + 1))) {
        // VIS 1V2
        minimum = static_cast<float>(NumberOf(first.substr(0, first_v)));
        maximum = static_cast<float>(NumberOf(first.substr(first_v + 1)));
        used = 2;
    } else if (first_v != string_view::npos && first_v <= 4 &&
               IsFraction(first.substr(0, first_v)) && IsFraction(first.substr(first_v + 1))) {
        // VIS 1/2V3/4
        report.variable_visibility_minimum = FractionValue(first.substr(0, first_v));
        report.variable_visibility_maximum = FractionValue(first.substr(first_v + 1));
        i += 2;
        // Returns before the step below, because this maximum is already a fraction and a further
        // fraction word must not be added to it.
        return true;
    } else {
        return false;
    }
    // The maximum's own fraction is a separate word in the two forms that reach this point: "VIS
    // 1V2 1/2" gives 1 to 2.5, and "VIS 1 1/2V2 1/4" gives 1.5 to 2.25.
    if (IsFraction(tokens.At(i + used))) {
        maximum = AddFraction(maximum, tokens.At(i + used));
        ++used;
    }
    report.variable_visibility_minimum = minimum;
    report.variable_visibility_maximum = maximum;
    i += used;
    return true;
}

// The value comes before the place, so it is held in a local and stored only once the place word
// has passed. A plain "VIS" and number without such a place leaves the report and i as they were.
bool DecodeSecondSiteVisibility(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "VIS") {
        return false;
    }
    std::size_t k = i + 1;
    float value = 0;
    if (IsWholeNumber(tokens.At(k))) {
        value = static_cast<float>(NumberOf(tokens.At(k)));
        ++k;
        if (IsFraction(tokens.At(k))) {
            value = AddFraction(value, tokens.At(k));
            ++k;
        }
    } else if (IsFraction(tokens.At(k))) {
        value = FractionValue(tokens.At(k));
        ++k;
    } else {
        return false;
    }
    const string_view place = tokens.At(k);
    if (place.substr(0, 3) != "RMY" || !metar::AllLettersOrDigits(place, place.size())) {
        return false;
    }
    report.second_site_visibility = value;
    report.second_site_visibility_place.Assign(place);
    i = k + 1;
    return true;
}

// Where lightning is: returns false for a word that names no place.
bool ReadLightningPlace(string_view word, bool overhead_short_form, MetarReport& report) {
    if (word == "DSNT") {
        report.lightning_distant = 1;
    } else if (word == "AP") {
        report.lightning_at_aerodrome = 1;
    } else if (word == "VCY" || word == "VC") {
        report.lightning_in_vicinity = 1;
    } else if (word == "OVHD" || (overhead_short_form && word == "OHD")) {
        report.lightning_overhead = 1;
    } else {
        return false;
    }
    return true;
}

// Combines up to four words: a frequency before "LTG", the types attached to it, a place and a
// direction. "FRQ LTGICCG DSNT NE" sets frequent, in cloud, cloud to ground and distant, with
// direction NE. "VCTS" is handled here too, so it adds to the same recognition count.
bool DecodeLightning(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token == "VCTS") {
        report.thunderstorm_in_vicinity = 1;
        ++i;
        return true;
    }
    if (token.substr(0, 3) != "LTG") {
        return false;
    }
    // The frequency word belongs to no match of its own; the driver has already moved past it, so
    // it must be fetched by looking back. The test on i keeps the unsigned index from wrapping
    // below zero.
    const string_view frequency = i > 0 ? tokens.At(i - 1) : string_view();
    if (frequency == "OCNL") {
        report.lightning_occasional = 1;
    } else if (frequency == "FRQ") {
        report.lightning_frequent = 1;
    } else if (frequency == "CONS") {
        report.lightning_continuous = 1;
    }
    // Types are attached in pairs of letters without separators. The first unknown pair, or a
    // single letter left over, ends the list while the types already found keep their flags.
    for (string_view types = token.substr(3); types.size() >= 2; types.remove_prefix(2)) {
        const string_view type = types.substr(0, 2);
        if (type == "CG") {
            report.lightning_cloud_to_ground = 1;
        } else if (type == "IC") {
            report.lightning_in_cloud = 1;
        } else if (type == "CC") {
            report.lightning_cloud_to_cloud = 1;
        } else if (type == "CA") {
            report.lightning_cloud_to_air = 1;
        } else {
            break;
        }
    }
    ++i;
    // The short form "OHD" is accepted only after a bare "LTG" of three characters; "OVHD" is
    // accepted in either case.
    if (ReadLightningPlace(tokens.At(i), token.size() == 3, report)) {
        ++i;
    }
    if (IsDirection(tokens.At(i))) {
        report.lightning_direction.Assign(tokens.At(i));
        ++i;
    }
    return true;
}

// "TS SE MOV NE" stores location SE and movement NE. A "TS" without a direction is not taken, so
// later groups can still try it, and a "MOV" without one is left unread.
bool DecodeThunderstormLocation(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "TS" || !IsDirection(tokens.At(i + 1))) {
        return false;
    }
    report.thunderstorm_location.Assign(tokens.At(i + 1));
    i += 2;
    if (tokens.At(i) == "MOV" && IsDirection(tokens.At(i + 1))) {
        report.thunderstorm_movement.Assign(tokens.At(i + 1));
        i += 2;
    }
    return true;
}

// "hhmm" when four digits follow, else "mm"; false when not even two digits follow.
bool ReadWeatherTime(string_view& rest, int32_t& hour, int32_t& minute) {
    // Four digits are tried first, since two digits would also match the start of "1455". The
    // choice goes by the number of digits rather than by value as in StoreTime, so "0005" sets
    // hour 0 and minute 5. The digits read are removed from the caller's view.
    if (rest.size() >= 4 && AllDigits(rest, 4)) {
        hour = NumberOf(rest, 2);
        minute = NumberOf(rest.substr(2), 2);
        rest.remove_prefix(4);
    } else if (rest.size() >= 2 && AllDigits(rest, 2)) {
        minute = NumberOf(rest, 2);
        rest.remove_prefix(2);
    } else {
        return false;
    }
    return true;
}

// "RAB15E30SNB30": each phenomenon with "B" or "E" and a time, where the other mark and its time
// may follow directly.
bool DecodeWeatherBeginEnd(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    // Starts behind the entries filled by earlier words, so several such words add to one list.
    // That is why the group table marks this group as never ambiguous.
    std::size_t stored = 0;
    while (stored < report.weather_begin_end.size() &&
           !report.weather_begin_end[stored].phenomenon.Empty()) {
        ++stored;
    }
    string_view rest = tokens.At(i);
    if (rest.empty()) {
        return false;
    }
    while (!rest.empty()) {
        const string_view entry = FirstCodeAtStart(rest, BeginEndEntries());
        if (entry.empty()) {
            return false;
        }
        // With "RAB15E30SNB30", "RAB" is removed first, 15 becomes the begin minute of RA, "E" and
        // 30 its end minute, and the next turn starts at "SNB30".
        rest.remove_prefix(entry.size());
        // Phenomena beyond the stored ones are read into a scrap entry.
        WeatherBeginEnd scrap;
        // When the array is full the entry is still parsed, because its characters have to be
        // removed from rest before the word can be read to its end; the values are then dropped
        // with the scrap entry.
        WeatherBeginEnd& slot =
            stored < report.weather_begin_end.size() ? report.weather_begin_end[stored++] : scrap;
        slot.phenomenon.Assign(entry.substr(0, entry.size() - 1));
        const bool begins = entry.back() == 'B';
        const char other_mark = begins ? 'E' : 'B';
        bool times_read = begins ? ReadWeatherTime(rest, slot.begin_hour, slot.begin_minute)
                                 : ReadWeatherTime(rest, slot.end_hour, slot.end_minute);
        // The digit test tells the other mark of this phenomenon from the first letter of the next
        // one. In "RAE15BRB20" the "B" after 15 is followed by "R", so it starts the code BR
        // instead of a begin time for RA.
        if (times_read && rest.size() > 1 && rest[0] == other_mark && IsDigit(rest[1])) {
            rest.remove_prefix(1);
            times_read = begins ? ReadWeatherTime(rest, slot.end_hour, slot.end_minute)
                                : ReadWeatherTime(rest, slot.begin_hour, slot.begin_minute);
        }
        if (!times_read) {
            if (stored != 1 && stored != 2) {
                return false;
            }
            break;
        }
    }
    ++i;
    return true;
}

bool DecodeVariableCeiling(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view range = tokens.At(i + 1);
    const std::size_t v = range.find('V');
    if (tokens.At(i) != "CIG" || v == string_view::npos || !IsWholeNumber(range.substr(0, v)) ||
        !IsWholeNumber(range.substr(v + 1))) {
        return false;
    }
    // The two heights are stored as written, "005V010" as 5 and 10, without the factor of 100 that
    // DecodeCeiling applies.
    report.variable_ceiling_lower = NumberOf(range.substr(0, v));
    report.variable_ceiling_upper = NumberOf(range.substr(v + 1));
    i += 2;
    return true;
}

bool DecodeSecondSiteCeiling(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view height = tokens.At(i + 1);
    const string_view place = tokens.At(i + 2);
    if (tokens.At(i) != "CIG" || height.size() != 3 || !AllDigits(height, 3) ||
        place.substr(0, 2) != "RY") {
        return false;
    }
    report.second_site_ceiling = NumberOf(height) * 10;
    report.second_site_ceiling_place.Assign(place);
    i += 3;
    return true;
}

// The weather before a layer that repeats a special layer of the body causes it. A third such
// layer is compared with the second special layer, so that the driver can discard the set.
bool DecodeSurfaceObscuration(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    // Counts the obscurations stored so far; the first one must match the first special layer and
    // the second one the second. The body groups must therefore have filled special_layers before
    // this runs.
    std::size_t n = 0;
    while (n < report.surface_obscurations.size() && !report.surface_obscurations[n].Empty()) {
        ++n;
    }
    // With all places taken, n would index past the end, so it is held at the last special layer.
    const std::size_t slot =
        n < report.special_layers.size() ? n : report.special_layers.size() - 1;
    const string_view token = tokens.At(i);
    // The weather is the word before the layer, which the driver has already passed, whether as
    // unknown or as part of another group. It is fetched again by index, with i checked so that it
    // cannot wrap.
    const string_view weather = i > 0 ? tokens.At(i - 1) : string_view();
    if (!metar::IsSpecialLayer(token) || report.special_layers[slot] != token ||
        !IsOneOf(weather, kSurfaceWeather)) {
        return false;
    }
    report.surface_obscurations[slot].Assign(weather);
    ++i;
    return true;
}

// "VIS NE 2 1/2" gives direction NE and 2.5 and uses four words. The variable and second site
// forms also start with "VIS" and stand earlier in the table, so they get the first try.
bool DecodeSectorVisibility(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    static constexpr std::array<string_view, 4> kTwoLetters = {"NE", "SE", "NW", "SW"};
    static constexpr std::array<string_view, 4> kOneLetter = {"N", "E", "S", "W"};
    constexpr float kLargestFraction = 0.875f;
    if (tokens.At(i) != "VIS") {
        return false;
    }
    const string_view sector = tokens.At(i + 1);
    // The two-letter sectors are searched before the single letters; the other way round, "NE"
    // would be taken as "N".
    string_view direction = FirstCodeAtStart(sector, kTwoLetters);
    if (direction.empty()) {
        direction = FirstCodeAtStart(sector, kOneLetter);
    }
    const string_view value = tokens.At(i + 2);
    if (direction.empty() || value.empty() ||
        !(IsDigit(value[0]) || value[0] == '/' || value[0] == 'M')) {
        return false;
    }
    std::size_t used = 3;
    float miles = 0;
    if (IsWholeNumber(value)) {
        miles = static_cast<float>(NumberOf(value));
        // A fraction counts as part of the value only up to 7/8. A larger one is left unread and
        // the whole number stands alone, with three words used.
        if (IsFraction(tokens.At(i + 3)) && FractionValue(tokens.At(i + 3)) <= kLargestFraction) {
            miles = AddFraction(miles, tokens.At(i + 3));
            used = 4;
        }
    } else if (value == "M1/4") {
        // "M1/4" means less than a quarter, which is stored as 0; DecodeHail stores the same text
        // as 0.125.
        miles = 0;
    } else if (IsFraction(value) && FractionValue(value) <= kLargestFraction) {
        miles = FractionValue(value);
    } else {
        return false;
    }
    report.sector_visibility = miles;
    report.sector_visibility_direction.Assign(direction);
    i += used;
    return true;
}

// Either hail word sets the flag, but a size is read only after "GR". "GR 1 3/4" gives 1.75 and
// uses three words, while "GR" with no number behind it leaves the size missing.
bool DecodeHail(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) == "GS") {
        report.hail = 1;
        ++i;
        return true;
    }
    if (tokens.At(i) != "GR") {
        return false;
    }
    report.hail = 1;
    const string_view size = tokens.At(i + 1);
    if (size == "M1/4") {
        // A size below a quarter has no exact value, so half of the quarter stands for it.
        report.hailstone_size = 0.125f;
        i += 2;
    } else if (IsFraction(size)) {
        report.hailstone_size = FractionValue(size);
        i += 2;
    } else if (IsWholeNumber(size)) {
        report.hailstone_size = static_cast<float>(NumberOf(size));
        i += 2;
        if (IsFraction(tokens.At(i))) {
            report.hailstone_size = AddFraction(report.hailstone_size, tokens.At(i));
            ++i;
        }
    } else {
        ++i;
    }
    return true;
}

bool DecodeVirga(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    if (tokens.At(i) != "VIRGA") {
        return false;
    }
    report.virga = 1;
    ++i;
    if (IsDirection(tokens.At(i))) {
        report.virga_direction.Assign(tokens.At(i));
        ++i;
    }
    return true;
}

// "-X", phenomenon codes, and the amount as one digit.
bool DecodePartialObscuration(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    // In "-XFG3" the codes between the prefix and the last character are "FG" and the amount is 3.
    // Four characters are the least that leave one for the codes, and the length check must come
    // first because back() needs a word that is not empty.
    const string_view token = tokens.At(i);
    if (token.size() < 4 || token.substr(0, 2) != "-X" || !IsDigit(token.back())) {
        return false;
    }
    string_view codes = token.substr(2, token.size() - 3);
    std::size_t stored = 0;
    // Stops when the array is full or the text starts with no known code. What then remains of the
    // codes is ignored, and one recognised phenomenon is enough for a match.
    while (stored < report.partial_obscuration_phenomena.size()) {
        const string_view code = FirstCodeAtStart(codes, kObscuringPhenomena);
        if (code.empty()) {
            break;
        }
        report.partial_obscuration_phenomena[stored++].Assign(code);
        codes.remove_prefix(code.size());
    }
    if (stored == 0) {
        return false;
    }
    report.partial_obscuration_amount = token.back() - '0';
    ++i;
    return true;
}

// The height or "NO" is attached to "CIG" here: "CIG025" gives 2500 and "CIGE025" an estimated
// 2500. Forms with a space have "CIG" as a word of its own, too short for this decoder, and belong
// to the variable and second site decoders.
bool DecodeCeiling(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    if (token.size() < 5 || token.substr(0, 3) != "CIG") {
        return false;
    }
    if (token == "CIGNO") {
        report.ceiling_not_available = 1;
    } else if (token.size() >= 6 && AllDigits(token.substr(3), 3)) {
        report.ceiling = NumberOf(token.substr(3), 3) * 100;
    } else if (token.size() >= 7 && token[3] == 'E' && AllDigits(token.substr(4), 3)) {
        report.estimated_ceiling = NumberOf(token.substr(4), 3) * 100;
    } else {
        return false;
    }
    ++i;
    return true;
}

// The range takes three words with a lone "V" in the middle. "BKN014 V OVC" gives BKN, height 1400
// and OVC; when the first word is not a cover and three digits, it is stored whole and the height
// is left alone.
bool DecodeVariableSky(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view lower = tokens.At(i);
    const string_view upper = FirstCodeAtStart(tokens.At(i + 2), kCovers);
    if (!IsOneOf(lower.substr(0, 3), kCovers) || tokens.At(i + 1) != "V" || upper.empty()) {
        return false;
    }
    if (lower.size() == 6 && AllDigits(lower.substr(3), 3)) {
        report.variable_sky_lower_cover.Assign(lower.substr(0, 3));
        report.variable_sky_height = NumberOf(lower.substr(3), 3) * 100;
    } else {
        report.variable_sky_lower_cover.Assign(lower);
    }
    report.variable_sky_upper_cover.Assign(upper);
    i += 3;
    return true;
}

// "FU BKN020" stores FU, BKN and height 2000 and uses both words. A word of phenomena without a
// suitable layer behind it still counts as recognised, but it stores nothing and uses one word.
bool DecodeObscurationAloft(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view phenomena = tokens.At(i);
    if (!IsMadeOfPhenomena(phenomena)) {
        return false;
    }
    const string_view layer = tokens.At(i + 1);
    // substr throws when its start lies past the end of the text, so the start is held to the
    // length for layers shorter than three characters.
    const string_view height = layer.substr(layer.size() < 3 ? layer.size() : 3);
    // A layer at "000" lies on the surface and is not taken here. Just the phenomenon is passed,
    // and on the driver's next turn DecodeSurfaceObscuration can match the layer and look back to
    // that phenomenon.
    if (layer.size() == 6 && IsOneOf(layer.substr(0, 3), kCovers) && AllDigits(height, 3) &&
        height != "000") {
        report.obscuration_aloft_phenomena.Assign(phenomena);
        report.obscuration_aloft_cover.Assign(layer.substr(0, 3));
        report.obscuration_aloft_height = NumberOf(height, 3) * 100;
        i += 2;
    } else {
        ++i;
    }
    return true;
}

bool DecodeDispatchVisualRange(const Tokens& tokens, MetarReport& report, std::size_t& i) {
    const string_view token = tokens.At(i);
    // "DVR/" and "FT" together take six characters, so this minimum keeps size() - 6 below from
    // wrapping. "DVR/1200FT" leaves "1200" for ReadVisualRange.
    if (token.size() < 6 || token.substr(0, 4) != "DVR/" ||
        token.substr(token.size() - 2) != "FT") {
        return false;
    }
    DispatchVisualRange& range = report.dispatch_visual_range;
    const string_view value = token.substr(4, token.size() - 6);
    ReadVisualRange(value, range);
    ++i;
    return true;
}

// One remark group: its decoder, and what goes back to missing when a report gives the group
// more often than it can be read unambiguously.
struct RemarkGroup {
    // Must move i forward when it returns true, or the driver would offer the same word without
    // end, and must leave i unchanged when it returns false, because the next decoder starts from
    // it.
    bool (*decode)(const Tokens& tokens, MetarReport& report, std::size_t& i);
    // May be null only together with kNeverAmbiguous, as the driver calls it without a null check.
    void (*discard)(MetarReport& report);
    int ambiguous_at = 2;  // recognitions from which the values are discarded
};

// Needs its own test in the driver: a count of one or more is at least 0, so a plain comparison
// would discard at the first recognition.
constexpr int kNeverAmbiguous = 0;

// Fields of a group as they were before any decoding.
const MetarReport kMissing{};

// The order is the priority, since the first decoder to match takes the words. Hail must stay
// ahead of obscuration aloft, for example, because "GR" and "GS" are also in kObscuringPhenomena.
// The size has to follow any added or removed entry: with too few entries the rest would hold null
// decoders, which the driver would call.
const std::array<RemarkGroup, 48> kRemarkGroups = {{
    {DecodeTornadicActivity,
     [](MetarReport& r) {
         r.tornadic_activity.Clear();
         r.tornadic_location.Clear();
         r.tornadic_direction.Clear();
         r.tornadic_movement.Clear();
         r.tornadic_distance = kMetarMissingInt;
         r.tornadic_begin_hour = r.tornadic_begin_minute = kMetarMissingInt;
         r.tornadic_end_hour = r.tornadic_end_minute = kMetarMissingInt;
     }},
    {DecodeStationType, [](MetarReport& r) { r.station_type.Clear(); }},
    {DecodePeakWind,
     [](MetarReport& r) {
         r.peak_wind_direction = r.peak_wind_speed = kMetarMissingInt;
         r.peak_wind_hour = r.peak_wind_minute = kMetarMissingInt;
     }},
    {DecodeWindShift,
     [](MetarReport& r) {
         r.wind_shift_hour = r.wind_shift_minute = kMetarMissingInt;
         r.frontal_passage = 0;
     }},
    {DecodeTowerVisibility, [](MetarReport& r) { r.tower_visibility = kMetarMissingFloat; }},
    {DecodeSurfaceVisibility, [](MetarReport& r) { r.surface_visibility = kMetarMissingFloat; }},
    {DecodeVariableVisibility,
     [](MetarReport& r) {
         r.variable_visibility_minimum = r.variable_visibility_maximum = kMetarMissingFloat;
     }},
    {DecodeSecondSiteVisibility,
     [](MetarReport& r) {
         r.second_site_visibility = kMetarMissingFloat;
         r.second_site_visibility_place.Clear();
     }},
    {DecodeLightning,
     [](MetarReport& r) {
         r.lightning_occasional = r.lightning_frequent = r.lightning_continuous = 0;
         r.lightning_cloud_to_ground = r.lightning_in_cloud = 0;
         r.lightning_cloud_to_cloud = r.lightning_cloud_to_air = 0;
         r.lightning_distant = r.lightning_at_aerodrome = 0;
         // The vicinity flag for "VCTS" is reset along with the lightning fields because the same
         // decoder sets it. Flags go back to 0, which is their state before decoding, rather than
         // to a missing number.
         r.lightning_in_vicinity = r.lightning_overhead = r.thunderstorm_in_vicinity = 0;
         r.lightning_direction.Clear();
     }},
    {DecodeThunderstormLocation,
     [](MetarReport& r) {
         r.thunderstorm_location.Clear();
         r.thunderstorm_movement.Clear();
     }},
    {DecodeWeatherBeginEnd, nullptr, kNeverAmbiguous},
    {DecodeVariableCeiling,
     [](MetarReport& r) {
         r.variable_ceiling_lower = r.variable_ceiling_upper = kMetarMissingInt;
     }},
    {DecodeSecondSiteCeiling,
     [](MetarReport& r) {
         r.second_site_ceiling = kMetarMissingInt;
         r.second_site_ceiling_place.Clear();
     }},
    {metar::DecodePressureFalling, [](MetarReport& r) { r.pressure_falling_rapidly = 0; }},
    {metar::DecodePressureRising, [](MetarReport& r) { r.pressure_rising_rapidly = 0; }},
    {metar::DecodeSeaLevelPressure,
     [](MetarReport& r) {
         r.sea_level_pressure = kMetarMissingFloat;
         r.sea_level_pressure_not_available = 0;
     }},
    {DecodeSurfaceObscuration,
     [](MetarReport& r) {
         // The special layers come from the body and are merely read by this group, yet they are
         // cleared with the obscurations, so a third match removes the layers as well as their
         // causes.
         r.special_layers = kMissing.special_layers;
         r.surface_obscurations = kMissing.surface_obscurations;
     },
     3},
    {DecodeSectorVisibility,
     [](MetarReport& r) {
         r.sector_visibility = kMetarMissingFloat;
         r.sector_visibility_direction.Clear();
     }},
    {DecodeHail,
     [](MetarReport& r) {
         r.hailstone_size = kMetarMissingFloat;
         r.hail = 0;
     }},
    {DecodeVirga,
     [](MetarReport& r) {
         r.virga = 0;
         r.virga_direction.Clear();
     }},
    {DecodePartialObscuration,
     [](MetarReport& r) {
         // Copied from the untouched report so that the whole array is reset at once, whatever its
         // length.
         r.partial_obscuration_phenomena = kMissing.partial_obscuration_phenomena;
         r.partial_obscuration_amount = kMetarMissingInt;
     }},
    {DecodeCeiling,
     [](MetarReport& r) {
         r.ceiling_not_available = 0;
         r.ceiling = r.estimated_ceiling = kMetarMissingInt;
     }},
    {DecodeVariableSky,
     [](MetarReport& r) {
         r.variable_sky_lower_cover.Clear();
         r.variable_sky_upper_cover.Clear();
         r.variable_sky_height = kMetarMissingInt;
     }},
    {DecodeObscurationAloft,
     [](MetarReport& r) {
         r.obscuration_aloft_phenomena.Clear();
         r.obscuration_aloft_cover.Clear();
         r.obscuration_aloft_height = kMetarMissingInt;
     }},
    {metar::DecodeNoSpecials, [](MetarReport& r) { r.no_special_reports = 0; }},
    {metar::DecodeLastReport, [](MetarReport& r) { r.last_report = 0; }},
    {metar::DecodeCloudTypes,
     [](MetarReport& r) {
         r.cloud_type_group.Clear();
         r.low_cloud_type = r.middle_cloud_type = r.high_cloud_type = '\0';
     }},
    {metar::DecodeSnowIncrease,
     [](MetarReport& r) { r.snow_increase = r.snow_depth = kMetarMissingInt; }},
    {metar::DecodeSnowDepth,
     [](MetarReport& r) {
         // snow_depth is left alone here; it is reset with the snow increase group above, and the
         // similar names must not be mixed up.
         r.snow_depth_group.Clear();
         r.snow_on_ground = kMetarMissingInt;
     }},
    {metar::DecodeWaterEquivalent,
     [](MetarReport& r) { r.water_equivalent_of_snow = kMetarMissingFloat; }},
    {metar::DecodeSunshine,
     [](MetarReport& r) {
         r.sunshine_minutes = kMetarMissingInt;
         r.sunshine_not_available = 0;
     }},
    {metar::DecodeHourlyPrecipitation,
     [](MetarReport& r) { r.hourly_precipitation = kMetarMissingFloat; }},
    {metar::DecodePrecipitation3or6h,
     [](MetarReport& r) {
         r.precipitation_3or6h = kMetarMissingFloat;
         r.precipitation_6h_indeterminate = 0;
     }},
    {metar::DecodePrecipitation24h,
     [](MetarReport& r) {
         r.precipitation_24h = kMetarMissingFloat;
         r.precipitation_24h_indeterminate = 0;
     }},
    {metar::DecodeTemperatureTenths,
     [](MetarReport& r) { r.temperature_tenths = r.dew_point_tenths = kMetarMissingFloat; }},
    {metar::DecodeMaximumTemperature6h,
     [](MetarReport& r) { r.maximum_temperature_6h = kMetarMissingFloat; }},
    {metar::DecodeMinimumTemperature6h,
     [](MetarReport& r) { r.minimum_temperature_6h = kMetarMissingFloat; }},
    {metar::DecodeExtremeTemperatures24h,
     [](MetarReport& r) {
         r.maximum_temperature_24h = r.minimum_temperature_24h = kMetarMissingFloat;
     }},
    {metar::DecodePressureTendency,
     [](MetarReport& r) {
         r.pressure_tendency = kMetarMissingInt;
         r.pressure_change = kMetarMissingFloat;
     }},
    {metar::DecodePresentWeatherSensorMissing,
     [](MetarReport& r) { r.present_weather_sensor_missing = 0; }},
    {metar::DecodeFreezingRainSensorMissing,
     [](MetarReport& r) { r.freezing_rain_sensor_missing = 0; }},
    {metar::DecodeThunderstormSensorMissing,
     [](MetarReport& r) { r.thunderstorm_sensor_missing = 0; }},
    {metar::DecodeMaintenanceNeeded, [](MetarReport& r) { r.maintenance_needed = 0; }},
    {metar::DecodeRunwayRangeNotAvailable,
     [](MetarReport& r) { r.runway_visual_range_not_available = 0; }},
    {metar::DecodePrecipitationSensorMissing,
     [](MetarReport& r) { r.precipitation_sensor_missing = 0; }},
    {metar::DecodeVisibilitySensorMissing,
     [](MetarReport& r) {
         r.visibility_sensor_missing = 0;
         r.visibility_sensor_place.Clear();
     }},
    {metar::DecodeCeilingSensorMissing,
     [](MetarReport& r) {
         r.ceiling_sensor_missing = 0;
         r.ceiling_sensor_place.Clear();
     }},
    {DecodeDispatchVisualRange,
     [](MetarReport& r) { r.dispatch_visual_range = kMissing.dispatch_visual_range; }},
}};

}  // namespace

// Expects the same words the body was decoded from. It does not reset the report at the start, so
// the fields must already hold their missing values; the weather and obscuration decoders find
// their next free place by looking for empty entries.
void DecodeMetarRemarks(const Tokens& tokens, MetarReport& report) {
    std::size_t i = 0;
    while (i < tokens.Size() && tokens.At(i) != "RMK") {
        ++i;
    }
    // Steps over "RMK" itself. Without one, i is already at Size() and ends up one beyond it, so
    // the main loop does not run and the report stays unchanged.
    ++i;
    // One count per table entry, at the same index. The counts are local and start at zero, so
    // nothing carries over from one report to the next.
    std::array<int, kRemarkGroups.size()> recognitions{};
    while (i < tokens.Size()) {
        // The word after "RADAT" is skipped with it, so that its data is not offered to the groups
        // and mistaken for one of them.
        if (tokens.At(i) == "RADAT") {
            i += 2;
            continue;
        }
        bool recognised = false;
        // Ends at the first match, and the outer loop then begins again at the first group with
        // the new i. Groups may therefore come in any order in the remarks, while the table order
        // settles which of two possible readings wins.
        for (std::size_t g = 0; g < kRemarkGroups.size() && !recognised; ++g) {
            const RemarkGroup& group = kRemarkGroups[g];
            if (!group.decode(tokens, report, i)) {
                continue;
            }
            recognised = true;
            ++recognitions[g];
            // Compares with "at least" because a further repeat stores its values again before
            // this check, so they have to be cleared again. With the usual limit of 2, the first
            // "AO2" is kept, and a second or third one leaves the station type empty.
            if (group.ambiguous_at != kNeverAmbiguous && recognitions[g] >= group.ambiguous_at) {
                group.discard(report);
            }
        }
        // No decoder moved i, so it is advanced here to keep the loop going. The word stays in
        // tokens, where the next decoder can still look back at it, as with "FRQ" before "LTG".
        if (!recognised) {
            ++i;
        }
    }
}

}  // namespace torvex
