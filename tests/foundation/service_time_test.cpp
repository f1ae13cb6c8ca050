#include "foundation/service_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace torvex {
namespace {

TimeZoneRule FixedZone(int32_t bias) {
    TimeZoneRule zone;
    zone.bias = bias;
    return zone;
}

// Central European rule: last Sunday of March 02:00 to last Sunday of October 03:00.
TimeZoneRule CentralEurope() {
    TimeZoneRule zone = FixedZone(-60);
    zone.daylight_bias = -60;
    zone.daylight_date.month = 3;
    zone.daylight_date.day = 5;
    zone.daylight_date.hour = 2;
    zone.standard_date.month = 10;
    zone.standard_date.day = 5;
    zone.standard_date.hour = 3;
    return zone;
}

std::string Format(const std::string& input, const TimeZoneRule& zone,
                   DateTime now = DateTime(20250314, 8091042)) {
    std::string output = "stale";
    FormatServiceTime(input, output, zone, now);
    return output;
}

TEST(ServiceTimeTest, ConvertsServiceTextsToLocalTime) {
    struct Case {
        const char* input;
        TimeZoneRule zone;
        const char* expected;
    };
    const Case cases[] = {
        {"Feb 6 2007 5:05:09 PM", FixedZone(-60), "02/06/2007 18:05:09"},
        {"2/6/2007 5:05:09 PM", FixedZone(-60), "02/06/2007 18:05:09"},
        {"Feb  6   2007 17:05:09", FixedZone(-60), "02/06/2007 18:05:09"},
        {"Feb 6 2007 5:05:09 PM GMT extra", FixedZone(-60), "02/06/2007 18:05:09"},
        {"Feb 6 2007 12:30:00 PM", FixedZone(0), "02/06/2007 12:30:00"},
        {"Feb 6 2007 12:30:00 AM", FixedZone(0), "02/06/2007 00:30:00"},
        {"Dec 31 2006 11:30:00 PM", FixedZone(120), "12/31/2006 21:30:00"},
        {"Dec 31 2006 11:30:00 PM", FixedZone(-60), "01/01/2007 00:30:00"},
        {"Mar 1 2008 12:30:00 AM", FixedZone(60), "02/29/2008 23:30:00"},
        {"Jul 1 2007 10:00:00 AM", CentralEurope(), "07/01/2007 12:00:00"},
        {"Jan 1 2007 10:00:00 AM", CentralEurope(), "01/01/2007 11:00:00"},
        // Only the exact three-letter name is a month: "February" and "feb" read as month 0,
        // which the calendar carries to the December before.
        {"February 6 2007 5:05:09 PM", FixedZone(-60), "12/06/2006 18:05:09"},
        {"feb 6 2007 5:05:09 PM", FixedZone(-60), "12/06/2006 18:05:09"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.input, c.zone), c.expected) << c.input;
    }
}

TEST(ServiceTimeTest, MissingOrOutOfRangeFieldsKeepTheCurrentValues) {
    // The current local moment is 14 March 2025 08:09:10.42.
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"Feb 6", "02/06/2025 08:09:10"},
        {"Feb 6 2007 5", "02/06/2007 05:09:10"},
        {"Feb 6 99999999999 5:05:09 PM", "02/06/2025 17:05:09"},
        {"Feb -3 2007 5:05:09 PM", "02/14/2007 17:05:09"},
        {"Feb 6 2007 123:05:09", "02/06/2007 08:05:09"},
        // Empty fields are left out, not read as 0: neither the hour behind a trailing blank nor
        // a date made only of separators, which used to give year 0 and negative fields.
        {"Feb 6 2007 ", "02/06/2007 08:09:10"},
        {"/ ", "03/14/2025 08:09:10"},
        {"Feb 6 0 5:05:09", "02/06/2025 05:05:09"},
        {"13 6 2007 5:05:09", "03/06/2007 05:05:09"},
        {"Feb 32 2007 5:05:09", "02/14/2007 05:05:09"},
        {"Feb 6 2007 24:60:60", "02/06/2007 08:09:10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.input, FixedZone(0)), c.expected) << c.input;
    }
}

TEST(ServiceTimeTest, UsesTheLocalZoneAndClock) {
    const char* old = std::getenv("TZ");
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    std::string output;
    FormatServiceTime("Jul 1 2007 10:00:00 AM", output);
    EXPECT_EQ(output, "07/01/2007 12:00:00");
    FormatServiceTime("", output);
    EXPECT_TRUE(std::regex_match(output, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")))
        << output;
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
}

}  // namespace
}  // namespace torvex
