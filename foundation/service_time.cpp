#include "foundation/service_time.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "foundation/zone_database.h"

namespace torvex {

namespace {

// Reads a decimal number the way atoi does (leading blanks, a sign, digits up to the first other
// byte; no digits read as 0). An empty field is one the text left out, and a value outside
// [min, max] is refused, since it would spill into the neighbouring digit groups of the packed
// date or time: both give nothing.
std::optional<int32_t> ReadNumber(std::string_view field, int32_t min, int32_t max) {
    if (field.empty()) {
        return std::nullopt;
    }
    std::string text(field);
    long value = std::strtol(text.c_str(), nullptr, 10);  // saturates instead of overflowing
    if (value < min || value > max) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<int32_t> ReadMonth(std::string_view field) {
    static constexpr std::string_view kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int32_t i = 0; i < 12; ++i) {
        if (field == kNames[i]) {
            return i + 1;
        }
    }
    // Any other text reads as a number, so "February" is month 0, the December before.
    return ReadNumber(field, 0, 12);
}

struct Clock {
    int32_t hour;
    int32_t minute;
    int32_t second;
};

// "h:mm:ss" with an optional fourth field holding "AM" or "PM".
void ReadClock(std::string_view field, Clock* clock) {
    std::vector<std::string> parts;
    SplitString(parts, std::string(field).c_str(), ':');
    clock->hour = ReadNumber(parts[0], 0, 23).value_or(clock->hour);
    if (parts.size() > 1) {
        clock->minute = ReadNumber(parts[1], 0, 59).value_or(clock->minute);
    }
    if (parts.size() > 2) {
        clock->second = ReadNumber(parts[2], 0, 59).value_or(clock->second);
    }
    if (parts.size() > 3) {
        bool afternoon = parts[3].find("PM") != std::string::npos;
        bool morning = parts[3].find("AM") != std::string::npos;
        if (afternoon && clock->hour >= 1 && clock->hour <= 11) {
            clock->hour += 12;
        } else if (morning && clock->hour == 12) {
            clock->hour = 0;
        }
    }
}

}  // namespace

void FormatServiceTime(const std::string& input, std::string& output, const TimeZoneRule& zone,
                       const DateTime& now) {
    std::string text = input;
    ReplaceAll(text, "  ", " ");
    ReplaceAll(text, "/", " ");  // 2/6/2007 reads like 2 6 2007
    ReplaceAll(text, " AM", ":AM");
    ReplaceAll(text, " PM", ":PM");
    std::vector<std::string> fields;
    SplitString(fields, text.c_str(), ' ');

    int32_t month = ReadMonth(fields[0]).value_or(now.Month());
    int32_t day = now.Day();
    int32_t year = now.Year();
    Clock clock{now.time() / 1000000, now.time() / 10000 % 100, now.time() / 100 % 100};
    if (fields.size() > 1) {
        day = ReadNumber(fields[1], 0, 31).value_or(day);
    }
    if (fields.size() > 2) {
        // Four digits, so that carrying a month or a zone's offset across a year's end never
        // reaches year 0 or a negative one.
        year = ReadNumber(fields[2], 1000, 9999).value_or(year);
    }
    if (fields.size() > 3) {
        ReadClock(fields[3], &clock);
    }

    DateTime moment;
    moment.SetDayMonthYear(day, month, year);
    moment.SetTime(clock.hour, clock.minute, clock.second, now.time() % 100);
    DateTime offset;
    offset.SetTimeFromHundredths(zone.OffsetAt(moment) * 6000);
    DateTime local = moment.SubtractTime(offset);

    std::tm fields_out{};
    local.GetFields(&fields_out);
    fields_out.tm_hour = local.time() / 1000000;
    fields_out.tm_min = local.time() / 10000 % 100;
    fields_out.tm_sec = local.time() / 100 % 100;
    char buffer[1024];
    size_t length = std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", &fields_out);
    output.assign(buffer, length);
}

void FormatServiceTime(const std::string& input, std::string& output) {
    SystemTime st = GetLocalTime();
    DateTime now;
    now.SetDate(st);
    now.SetTimeOfDay(st);
    FormatServiceTime(input, output, LocalZoneRule(now.Year()), now);
}

}  // namespace torvex
