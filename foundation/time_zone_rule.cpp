/*
 * Decides whether a local moment falls in daylight-saving time and which bias applies. OffsetAt
 * asks IsDaylightTime, which has TransitionIn place both transitions in the moment's year;
 * relative dates go through RelativeTransitionDay.
 */
#include "foundation/time_zone_rule.h"

#include <algorithm>

namespace torvex {

namespace {

DateTime TransitionIn(const SystemTime& rule, int32_t year) {
    DateTime moment;
    // An absolute date ignores the year argument, so such a rule describes only its own year.
    if (rule.year != 0) {
        moment.SetDayMonthYear(rule.day, rule.month, rule.year);
        moment.SetTime(rule.hour, rule.minute, rule.second, rule.milliseconds / 10);
        return moment;
    }
    moment.SetDayMonthYear(RelativeTransitionDay(year, rule.month, rule.day, rule.day_of_week),
                           rule.month, year);
    moment.SetTime(rule.hour, 0, 0, 0);
    return moment;
}

}  // namespace

int32_t RelativeTransitionDay(int32_t year, int32_t month, int32_t week, int32_t weekday) {
    DateTime first_of_month;
    first_of_month.SetDayMonthYear(1, month, year);
    int32_t first = first_of_month.DayOfWeek();
    int32_t wanted = weekday % 7;
    bool last_week = week > 4;
    int32_t k = std::min(week, 4);
    // If the weekday occurs on or after the 1st's weekday, the first calendar row already holds
    // one. For the second Sunday of March 2024, first is 5 (Friday), so k stays 2 and the day is
    // 14 - 5 + 0 + 1 = 10.
    if (wanted >= first) {
        --k;
    }
    int32_t day = 7 * k - first + wanted + 1;
    // Only a week below 1 gets here; week 0 gives the same day as week 1.
    if (day <= 0) {
        day += 7;
    } else if (last_week && day + 7 <= DaysInMonth(month, year)) {
        day += 7;
    }
    return day;
}

bool TimeZoneRule::IsDaylightTime(const DateTime& when) const {
    if (!HasDaylightTime()) {
        return false;
    }
    DateTime start = TransitionIn(daylight_date, when.Year());
    DateTime end = TransitionIn(standard_date, when.Year());
    if (standard_date.month > daylight_date.month) {
        return when.IsAfter(start) && when.IsBefore(end);
    }
    // Daylight-saving time spans the turn of the year.
    return when.IsBefore(end) || when.IsAfter(start);
}

int32_t TimeZoneRule::OffsetAt(const DateTime& when) const {
    if (!HasDaylightTime()) {
        return bias;
    }
    return bias + (IsDaylightTime(when) ? daylight_bias : standard_bias);
}

}  // namespace torvex
