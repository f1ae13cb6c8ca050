#pragma once

#include <cstdint>
#include <ctime>

namespace torvex {

// A calendar date and time of day as the platform reports them (the day of week is Sunday 0).
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day_of_week = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The current local date and time, read without touching the process-wide zone setting.
SystemTime GetLocalTime();

// 28 to 31 by the Gregorian calendar; 0 for a month outside 1 to 12.
int32_t DaysInMonth(int32_t month, int32_t year);

// A date and a time of day, each packed into one integer whose decimal digits spell its parts:
// date YYYYMMDD, time HHMMSScc (cc = hundredths). Because every digit group stays below the next
// group's unit, plain integer comparison orders the values. A time used as a span may have more
// than 23 hours, and a negative span has every digit group negative.
class DateTime {
public:
    static constexpr int32_t kHundredthsPerDay = 8640000;

    DateTime() = default;
    DateTime(int32_t date, int32_t time) : date_(date), time_(time) {}

    int32_t date() const { return date_; }
    int32_t time() const { return time_; }

    int32_t Year() const { return date_ / 10000; }
    int32_t Month() const { return date_ / 100 % 100; }
    int32_t Day() const { return date_ % 100; }

    void SetDate(const SystemTime& st);
    void SetDayMonthYear(int32_t day, int32_t month, int32_t year);
    void SetYear(int32_t year);

    // 0 for Sunday to 6 for Saturday.
    int32_t DayOfWeek() const;

    // Fills the date members of tm (year, month, day of month, weekday, day of year) and sets the
    // daylight-saving flag to -1; the clock members are the caller's.
    void GetFields(std::tm* tm) const;

    void SetTimeOfDay(const SystemTime& st);
    void SetTime(int32_t hour, int32_t minute, int32_t second, int32_t hundredths);

    // With day_carry, total is split by floor division into whole days (stored there) and a time
    // of day. Without it, total becomes a span that may exceed a day or be negative; a span must
    // stay within about 2147 hours to fit the packing.
    void SetTimeFromHundredths(int32_t total, int32_t* day_carry = nullptr);

    bool IsBefore(const DateTime& other) const;
    bool IsAfter(const DateTime& other) const;

    // This moment minus span (a time value, possibly negative or above 23 hours), carried across
    // days, months and years by the Gregorian calendar.
    DateTime SubtractTime(const DateTime& span) const;

private:
    int32_t date_ = 0;
    int32_t time_ = 0;
};

}  // namespace torvex
