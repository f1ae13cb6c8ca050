#pragma once

#include <cstdint>

#include "foundation/date_time.h"

namespace torvex {

// A time zone's biases and daylight-saving transitions, in the platform's form: UTC = local time
// + bias, plus standard_bias outside daylight-saving time and daylight_bias during it.
//
// A transition date with year 0 is relative: day is the week of the month (1 to 4, 5 the last)
// and day_of_week the weekday (0 Sunday); it applies in every year. A date with a year is
// absolute. A daylight_date month of 0 means the zone has no daylight-saving time.
struct TimeZoneRule {
    int32_t bias = 0;
    int32_t standard_bias = 0;
    int32_t daylight_bias = 0;
    SystemTime standard_date;  // daylight-saving time ends
    SystemTime daylight_date;  // daylight-saving time begins

    bool HasDaylightTime() const { return daylight_date.month != 0; }

    // Whether the local moment lies in daylight-saving time. Both transitions are exclusive: the
    // moment of a transition itself still counts as the time before it.
    bool IsDaylightTime(const DateTime& when) const;

    // The minutes to add to local time to get UTC at the local moment.
    int32_t OffsetAt(const DateTime& when) const;
};

// The day of the month on which a relative transition falls in the given year.
int32_t RelativeTransitionDay(int32_t year, int32_t month, int32_t week, int32_t weekday);

}  // namespace torvex
