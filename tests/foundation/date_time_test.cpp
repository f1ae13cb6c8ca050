/*
 * Checks DateTime, which packs a date as the decimal digits YYYYMMDD and a time as HHMMSShh, the
 * last pair being hundredths of a second. A time can also serve as a span, and then it may be
 * negative or exceed 24 hours. The tests go from packing fields, through converting a count of
 * hundredths, to subtracting spans across day, month and year ends, and compare the resulting
 * calendar with the C library's.
 */
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace torvex {
namespace {

TEST(DateTimeTest, PacksDigitGroups) {
    DateTime value;
    value.SetTime(9, 5, 7, 3);
    // 9 * 1000000 + 5 * 10000 + 7 * 100 + 3 gives 9050703; the hour has no leading zero because
    // the value is a number.
    EXPECT_EQ(value.time(), 9050703);

    SystemTime st;
    st.year = 2007;
    st.month = 2;
    st.day = 6;
    st.day_of_week = 5;  // ignored
    st.hour = 13;
    st.minute = 5;
    st.second = 45;
    st.milliseconds = 999;
    value.SetDate(st);
    value.SetTimeOfDay(st);
    EXPECT_EQ(value.date(), 20070206);
    // The 999 milliseconds are cut to 99 hundredths, not rounded, so the seconds cannot spill over
    // to 46.
    EXPECT_EQ(value.time(), 13054599);

    value.SetYear(2008);
    EXPECT_EQ(value.date(), 20080206);
}

TEST(DateTimeTest, TimeFromHundredths) {
    struct Case {
        int32_t total;
        bool with_carry;
        int32_t time;
        int32_t carry;
    };
    const Case cases[] = {
        {DateTime::kHundredthsPerDay + 100, true, 100, 1},
        {-100, true, 23595900, -1},
        {-1, true, 23595999, -1},
        {3 * DateTime::kHundredthsPerDay, true, 0, 3},
        {-360000, false, -1000000, 0},
        {-(360000 + 30 * 6000 + 1), false, -1300001, 0},
        {250 * 360000 + 4512, false, 250004512, 0},
    };
    for (const Case& c : cases) {
        DateTime value;
        int32_t carry = 0;
        // With a carry, the time is folded into one day and the whole days go to the carry: -100
        // is one second before midnight, so 23:59:59.00 and -1. Without one, sign and hours are
        // kept: -540001 becomes -1300001, that is minus 1:30:00.01.
        value.SetTimeFromHundredths(c.total, c.with_carry ? &carry : nullptr);
        EXPECT_EQ(value.time(), c.time) << c.total;
        EXPECT_EQ(carry, c.carry) << c.total;
    }
}

TEST(DateTimeTest, SubtractTimeCarriesAcrossDaysMonthsAndYears) {
    struct Case {
        DateTime from;
        int32_t span;
        DateTime expected;
    };
    const Case cases[] = {
        {{20071231, 23300000}, -1000000, {20080101, 300000}},
        {{20080301, 300000}, 1000000, {20080229, 23300000}},
        {{20070301, 300000}, 1000000, {20070228, 23300000}},
        {{20000301, 0}, 1, {20000229, 23595999}},
        {{19000301, 0}, 1, {19000228, 23595999}},
        {{20070206, 23000000}, -1300000, {20070207, 300000}},
        {{20070101, 0}, 49000000, {20061229, 23000000}},
        {{20070206, 12000000}, 0, {20070206, 12000000}},
    };
    for (const Case& c : cases) {
        // The span sits in the time part and the date is left 0. Subtracting a negative span moves
        // forward: 23:30 on 31 December 2007 less minus one hour is 00:30 on 1 January 2008.
        DateTime span(0, c.span);
        DateTime result = c.from.SubtractTime(span);
        EXPECT_EQ(result.date(), c.expected.date()) << c.from.date() << " - " << c.span;
        EXPECT_EQ(result.time(), c.expected.time()) << c.from.date() << " - " << c.span;
    }
}

// Walks day by day across two centuries and checks every date against the C library's calendar.
TEST(DateTimeTest, CalendarAgreesWithCLibrary) {
    // A span of 24 hours is one whole day, so each subtraction leaves the time at midnight and
    // only moves the date.
    DateTime day_span(0, 24000000);
    DateTime value(21010101, 0);
    for (std::time_t t = 4133980800;; t -= 86400) {  // 2101-01-01 00:00:00 UTC
        std::tm expected{};
        gmtime_r(&t, &expected);
        std::tm fields{};
        value.GetFields(&fields);
        // These stop at the first difference. A wrong date would carry on into every later step,
        // and the loop ends only on reaching 1 January 1899.
        ASSERT_EQ(fields.tm_year, expected.tm_year) << value.date();
        ASSERT_EQ(fields.tm_mon, expected.tm_mon) << value.date();
        ASSERT_EQ(fields.tm_mday, expected.tm_mday) << value.date();
        ASSERT_EQ(fields.tm_wday, expected.tm_wday) << value.date();
        ASSERT_EQ(fields.tm_yday, expected.tm_yday) << value.date();
        if (value.date() == 18990101) {
            break;
        }
        value = value.SubtractTime(day_span);
    }
}

// GetFields fills in the date fields and sets tm_isdst to -1, which lets mktime work out daylight
// saving itself. Hour, minute and second keep the caller's values, even though the DateTime holds
// a time of its own.
TEST(DateTimeTest, GetFieldsLeavesClockToCaller) {
    std::tm fields{};
    fields.tm_hour = 7;
    fields.tm_min = 8;
    fields.tm_sec = 9;
    fields.tm_isdst = 1;
    DateTime(20070206, 23595999).GetFields(&fields);
    EXPECT_EQ(fields.tm_wday, 2);
    EXPECT_EQ(fields.tm_hour, 7);
    EXPECT_EQ(fields.tm_min, 8);
    EXPECT_EQ(fields.tm_sec, 9);
    EXPECT_EQ(fields.tm_isdst, -1);
}

TEST(DateTimeTest, DaysInMonth) {
    struct Case {
        int32_t month;
        int32_t year;
        int32_t days;
    };
    // 1900 is divisible by 100 but not by 400, so its February has 28 days, while that of 2000 has
    // 29. Months outside 1 to 12 give 0.
    const Case cases[] = {{2, 1900, 28}, {2, 2000, 29},  {2, 2004, 29}, {2, 2007, 28},
                          {4, 2007, 30}, {12, 2007, 31}, {0, 2007, 0},  {13, 2007, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
    }
}

TEST(DateTimeTest, OrdersDateBeforeTime) {
    // The earlier date has the later time of day, so a comparison that looked at the time first
    // would get the order wrong.
    DateTime a(20070206, 23000000);
    DateTime b(20070207, 1000000);
    EXPECT_TRUE(a.IsBefore(b));
    EXPECT_FALSE(a.IsAfter(b));
    EXPECT_TRUE(b.IsAfter(a));
    EXPECT_FALSE(b.IsBefore(a));

    DateTime same(20070206, 23000000);
    EXPECT_FALSE(a.IsBefore(same));
    EXPECT_FALSE(a.IsAfter(same));
}

}  // namespace
}  // namespace torvex
