/*
 * Checks when a TimeZoneRule counts a moment as daylight time, and which offset it then gives, for
 * daylight time within a year, across its turn, bound to one year, or absent. Builders fill the
 * dates and rules, and ExpectDaylight runs a list of moments through a rule. Dates are packed as
 * year, month, day, and times as hour, minute, second and hundredths, so 1595999 is 1:59:59.99.
 */
#include "foundation/time_zone_rule.h"

#include <gtest/gtest.h>

namespace torvex {
namespace {

// The year keeps its default, and day carries the week of the month instead of a day, 5 being the
// last. Weekday 0 is Sunday.
SystemTime Relative(uint16_t month, uint16_t week, uint16_t weekday, uint16_t hour) {
    SystemTime st;
    st.month = month;
    st.day = week;
    st.day_of_week = weekday;
    st.hour = hour;
    return st;
}

SystemTime Absolute(uint16_t year, uint16_t month, uint16_t day, uint16_t hour) {
    SystemTime st;
    st.year = year;
    st.month = month;
    st.day = day;
    st.hour = hour;
    return st;
}

// Biases are minutes to add to local time to reach UTC, so zones west of it are positive;
// daylight_bias is added on top.
TimeZoneRule Rule(int32_t bias, SystemTime daylight, SystemTime standard) {
    TimeZoneRule rule;
    rule.bias = bias;
    rule.daylight_bias = -60;
    rule.daylight_date = daylight;
    rule.standard_date = standard;
    return rule;
}

struct Moment {
    int32_t date;
    int32_t time;
    bool daylight;
};

void ExpectDaylight(const TimeZoneRule& rule, std::initializer_list<Moment> moments) {
    for (const Moment& m : moments) {
        EXPECT_EQ(rule.IsDaylightTime(DateTime(m.date, m.time)), m.daylight)
            << m.date << " " << m.time;
    }
}

TEST(TimeZoneRuleTest, DaylightInsideOneYearHasExclusiveEnds) {
    // First Sunday of April to the last Sunday of October, both at 2 o'clock.
    TimeZoneRule rule = Rule(300, Relative(4, 1, 0, 2), Relative(10, 5, 0, 2));
    // Neither end belongs to daylight time: 2:00:00.00 on 2 April is still standard and one
    // hundredth later is not, while on 29 October 2:00:00.00 is standard again.
    ExpectDaylight(rule, {
                             {20060402, 2000000, false},
                             {20060402, 2000001, true},
                             {20060401, 23000000, false},
                             {20060701, 12000000, true},
                             {20061029, 1595999, true},
                             {20061029, 2000000, false},
                             {20061231, 12000000, false},
                             {20070115, 12000000, false},
                             {20070401, 2000001, true},  // the rule follows the year of the moment
                         });
    // In July 300 + -60 gives 240.
    EXPECT_EQ(rule.OffsetAt(DateTime(20060701, 0)), 240);
    EXPECT_EQ(rule.OffsetAt(DateTime(20060101, 0)), 300);
}

TEST(TimeZoneRuleTest, DaylightAcrossTheTurnOfTheYear) {
    // Southern hemisphere: first Sunday of October to the first Sunday of April.
    TimeZoneRule rule = Rule(-600, Relative(10, 1, 0, 2), Relative(4, 1, 0, 3));
    // Daylight time starts in a later month than it ends, so it covers both ends of the year:
    // January counts because it lies before 1 April, December because it lies after 7 October.
    ExpectDaylight(rule, {
                             {20070115, 12000000, true},
                             {20070401, 2595999, true},
                             {20070401, 3000000, false},
                             {20070701, 12000000, false},
                             {20071007, 2000000, false},
                             {20071007, 2000001, true},
                             {20071231, 23595999, true},
                         });
}

TEST(TimeZoneRuleTest, AbsoluteDatesKeepTheirYear) {
    TimeZoneRule rule = Rule(300, Absolute(2007, 3, 11, 2), Absolute(2007, 11, 4, 2));
    // July 2008 is standard time, since dates with a year do not repeat as relative ones do.
    ExpectDaylight(rule, {
                             {20070311, 2000000, false},
                             {20070311, 2000001, true},
                             {20071104, 1595999, true},
                             {20071104, 2000000, false},
                             {20080701, 12000000, false},
                         });
}

TEST(TimeZoneRuleTest, NoDaylightMonthMeansNeverDaylight) {
    TimeZoneRule rule = Rule(-60, SystemTime{}, Relative(10, 5, 0, 2));
    // Without daylight time this bias is not added: the offset stays -60 and does not become -55.
    rule.standard_bias = 5;
    ExpectDaylight(rule, {{20070101, 0, false}, {20070701, 12000000, false}, {20071231, 0, false}});
    EXPECT_EQ(rule.OffsetAt(DateTime(20070701, 0)), -60);
}

TEST(TimeZoneRuleTest, RelativeTransitionDay) {
    struct Case {
        int32_t year, month, week, weekday, day;
    };
    // February 2007 starts on a Thursday, so its first Sunday is the 4th. A fifth would be the
    // 32nd, so week 5 falls back to the 25th.
    const Case cases[] = {
        {2006, 4, 1, 0, 2},    // first Sunday; the 1st is a Saturday
        {2006, 10, 5, 0, 29},  // last Sunday; the 1st is a Sunday
        {2007, 3, 5, 0, 25},  {2007, 3, 2, 0, 11},
        {2007, 11, 1, 0, 4},  {2007, 2, 5, 0, 25},  // a month with only four Sundays
        {2008, 2, 5, 5, 29},                        // last Friday is the leap day
        {2007, 2, 4, 3, 28},                        // fourth Wednesday, also the last day
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelativeTransitionDay(c.year, c.month, c.week, c.weekday), c.day)
            << c.year << "-" << c.month << " week " << c.week << " weekday " << c.weekday;
    }
}

}  // namespace
}  // namespace torvex
