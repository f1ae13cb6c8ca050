/*
 * Checks how time zone settings, POSIX rule texts and compiled zone files become a TimeZoneRule
 * for a given year. The setting, POSIX and file readers return an empty optional for input they
 * refuse, whereas LocalZoneRule reads the process's TZ and always gives a rule. Biases are minutes
 * west of UTC, the opposite sign to the seconds east in zone files. Some tests need the system's
 * zone files to be installed.
 */
#include "foundation/zone_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace torvex {
namespace {

bool SameDate(const SystemTime& a, const SystemTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day &&
           a.day_of_week == b.day_of_week && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

// Year 0 makes a date that recurs yearly, with day as the week of the month, 5 being the last; any
// other year makes it a calendar day.
SystemTime Date(uint16_t year, uint16_t month, uint16_t day, uint16_t weekday, uint16_t hour) {
    SystemTime st;
    st.year = year;
    st.month = month;
    st.day = day;
    st.day_of_week = weekday;
    st.hour = hour;
    return st;
}

// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ZoneDatabaseTest, BerlinHasDaylightSavingInSummerOnly) {
    std::optional<TimeZoneRule> rule = ZoneRuleFromSetting("Europe/Berlin", 2007);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->bias, -60);
    EXPECT_EQ(rule->standard_bias, 0);
    EXPECT_EQ(rule->daylight_bias, -60);
    EXPECT_TRUE(SameDate(rule->daylight_date, Date(0, 3, 5, 0, 2)));
    // Each change is written in the clock time in force just before it, so the return to standard
    // time is at 3 on the daylight clock.
    EXPECT_TRUE(SameDate(rule->standard_date, Date(0, 10, 5, 0, 3)));
    EXPECT_TRUE(rule->IsDaylightTime(DateTime(20070701, 12000000)));
    EXPECT_FALSE(rule->IsDaylightTime(DateTime(20070101, 12000000)));
}

TEST(ZoneDatabaseTest, UtcHasNoDaylightSaving) {
    // A leading colon is accepted, and an empty setting means UTC; an unknown name is refused
    // instead of being taken for UTC.
    for (const char* tz : {"UTC", ":UTC", "Etc/UTC", ""}) {
        std::optional<TimeZoneRule> rule = ZoneRuleFromSetting(tz, 2007);
        ASSERT_TRUE(rule.has_value()) << tz;
        EXPECT_EQ(rule->bias, 0) << tz;
        EXPECT_FALSE(rule->HasDaylightTime()) << tz;
        EXPECT_FALSE(rule->IsDaylightTime(DateTime(20070701, 12000000))) << tz;
    }
    EXPECT_FALSE(ZoneRuleFromSetting(":No/Such_Zone", 2007).has_value());
}

TEST(ZoneDatabaseTest, PosixRules) {
    struct Case {
        const char* text;
        int32_t year;
        int32_t bias;
        int32_t daylight_bias;
        SystemTime daylight;
        SystemTime standard;
    };
    // POSIX offsets count west as positive, as bias does, so "CET-1" gives -60. A missing daylight
    // offset means one hour ahead, and a missing time means 2 o'clock. For "IST-1GMT0" the
    // daylight bias is 0 - (-60) = 60. The plain day form starts at 0, so 59 is the sixtieth day,
    // 29 February 2024. J365/25 is 31 December 2023 at 25 o'clock, which lands on 1 January 2024
    // at 1.
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2007, -60, -60, Date(0, 3, 5, 0, 2), Date(0, 10, 5, 0, 3)},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 2007, -600, -60, Date(0, 10, 1, 0, 2),
         Date(0, 4, 1, 0, 3)},
        {"<+0530>-5:30", 2007, -330, 0, SystemTime{}, SystemTime{}},
        // No rule given: the C library's default of the second Sunday of March to the first
        // Sunday of November.
        {"EST5EDT", 2007, 300, -60, Date(0, 3, 2, 0, 2), Date(0, 11, 1, 0, 2)},
        // Negative daylight saving: the "standard" time is the summer one.
        {"IST-1GMT0,M10.5.0,M3.5.0/1", 2007, -60, 60, Date(0, 10, 5, 0, 2), Date(0, 3, 5, 0, 1)},
        // Times outside one day become dates of the year asked for: the last Sunday of March 2024
        // at -1 is Saturday 30 March 23:00; the fourth Thursday at 26 is Friday 29 March 02:00.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2024, 120, -60, Date(2024, 3, 30, 6, 23),
         Date(0, 10, 5, 0, 0)},
        {"IST-2IDT,M3.4.4/26,M10.5.0", 2024, -120, -60, Date(2024, 3, 29, 5, 2),
         Date(0, 10, 5, 0, 2)},
        // Day-of-year forms: J60 never counts 29 February, the plain form does.
        {"XST3XDT,J60/2,59/2", 2024, 180, -60, Date(2024, 3, 1, 5, 2), Date(2024, 2, 29, 4, 2)},
        {"XST3XDT,J365/25,0", 2023, 180, -60, Date(2024, 1, 1, 1, 1), Date(2023, 1, 1, 0, 2)},
    };
    for (const Case& c : cases) {
        std::optional<TimeZoneRule> rule = ZoneRuleFromPosix(c.text, c.year);
        ASSERT_TRUE(rule.has_value()) << c.text;
        EXPECT_EQ(rule->bias, c.bias) << c.text;
        EXPECT_EQ(rule->standard_bias, 0) << c.text;
        EXPECT_EQ(rule->daylight_bias, c.daylight_bias) << c.text;
        EXPECT_TRUE(SameDate(rule->daylight_date, c.daylight)) << c.text;
        EXPECT_TRUE(SameDate(rule->standard_date, c.standard)) << c.text;
    }
}

TEST(ZoneDatabaseTest, RefusesMalformedPosixRules) {
    // Several rows lie just past a limit: a name needs three letters, weeks run from 1 to 5,
    // weekdays to 6, offset hours to 24, times to 167 hours, J days from 1 and plain days to 365.
    // Others lack the offset, the second date or the closing bracket, or have text left over.
    for (const char* text :
         {"", "CE-1", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.1.0,M10.5.0",
          "CET-1CEST,M3.0.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0/3x",
          "<CET-1", "CET-25", "CET-1CEST,J0,M10.5.0", "CET-1CEST,366,M10.5.0",
          "CET-1CEST,M3.5.0/168,M10.5.0", "CET-1:60"}) {
        EXPECT_FALSE(ZoneRuleFromPosix(text, 2007).has_value()) << text;
    }
}

// A minimal zone file: one transition into a type with the given offset (seconds east).
std::string ZoneFile(char version, uint8_t type_index, int32_t utoff, const std::string& footer) {
    // Zone files store numbers with the highest byte first. The brace list keeps zero bytes, which
    // a C string would end at.
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto block = [&](int time_size) {
        std::string header = "TZif" + std::string(1, version) + std::string(15, '\0');
        // The last three counts are transitions, types and bytes of abbreviation text; the 4 is
        // "XYZ" with its NUL and must match the data below.
        header += u32(0) + u32(0) + u32(0) + u32(1) + u32(1) + u32(4);  // one transition, type
        std::string data(time_size, '\0');
        data += static_cast<char>(type_index);
        // A type is its offset, a daylight flag and an index into the abbreviations, both zero
        // here.
        data += u32(static_cast<uint32_t>(utoff)) + std::string{'\0', '\0'} + "XYZ" + '\0';
        return header + data;
    };
    std::string file = block(4);
    // From version 2 on, the data is repeated with eight-byte times and followed by the rule text
    // between line breaks. A version 0 file ends after the first block, so footer is ignored.
    if (version != '\0') {
        file += block(8) + "\n" + footer + "\n";
    }
    return file;
}

TEST(ZoneDatabaseTest, ZoneFilesWithoutRuleUseTheirLastOffset) {
    // Five hours east are 18000 seconds, or 300 minutes, and the sign turns for the bias.
    std::optional<TimeZoneRule> v1 = ZoneRuleFromTzif(ZoneFile('\0', 0, 5 * 3600, ""), 2007);
    ASSERT_TRUE(v1.has_value());
    EXPECT_EQ(v1->bias, -300);
    EXPECT_FALSE(v1->HasDaylightTime());

    std::optional<TimeZoneRule> v2 = ZoneRuleFromTzif(ZoneFile('2', 0, -3 * 3600, ""), 2007);
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(v2->bias, 180);

    // The rule text wins over the last offset: the type says 0, but "CET-1" gives -60.
    std::optional<TimeZoneRule> ruled = ZoneRuleFromTzif(ZoneFile('2', 0, 0, "CET-1"), 2007);
    ASSERT_TRUE(ruled.has_value());
    EXPECT_EQ(ruled->bias, -60);
}

TEST(ZoneDatabaseTest, RefusesDamagedZoneFiles) {
    EXPECT_FALSE(ZoneRuleFromTzif(ZoneFile('2', 1, 0, "CET-1"), 2007).has_value())
        << "transition into a type that does not exist";

    std::string berlin = ReadFile("/usr/share/zoneinfo/Europe/Berlin");
    ASSERT_FALSE(berlin.empty());
    ASSERT_TRUE(ZoneRuleFromTzif(berlin, 2007).has_value());
    // Every shorter length must be refused, even the one that lacks only the final byte.
    for (size_t length = 0; length < berlin.size(); ++length) {
        ASSERT_FALSE(ZoneRuleFromTzif(std::string_view(berlin).substr(0, length), 2007))
            << "cut to " << length << " bytes";
    }
}

TEST(ZoneDatabaseTest, RefusesZoneFilesWithOffsetsBeyondTwentyFiveHours) {
    struct Case {
        int32_t utoff;
        bool read;
    };
    // The limits are 25 hours west (90000 seconds) and 26 hours east (93600), both themselves
    // refused. INT32_MIN has no positive counterpart in 32 bits, so it must be refused before its
    // sign is turned.
    const Case cases[] = {
        {-89999, true}, {93599, true},      {-90000, false},
        {93600, false}, {INT32_MIN, false}, {INT32_MAX, false},
    };
    // Version 0 is read from the block with four-byte times, version 2 has the second block as
    // well, so the limit is checked for both.
    for (char version : {'\0', '2'}) {
        for (const Case& c : cases) {
            EXPECT_EQ(ZoneRuleFromTzif(ZoneFile(version, 0, c.utoff, ""), 2007).has_value(), c.read)
                << "version " << int{version} << ", offset " << c.utoff;
        }
    }
}

// Changes the process's TZ for one test; the test programs run each test in a process of its own.
class ScopedTz {
public:
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) {
            // The text is copied because setenv may change or free what getenv pointed to.
            saved_ = old;
        }
        if (value != nullptr) {
            setenv("TZ", value, 1);
        } else {
            unsetenv("TZ");
        }
    }
    ~ScopedTz() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }

private:
    // Empty means that TZ was not set, which differs from a TZ set to empty text; the destructor
    // restores each state as it was.
    std::optional<std::string> saved_;
};

TEST(ZoneDatabaseTest, LocalZoneFollowsTz) {
    {
        ScopedTz tz("Europe/Berlin");
        EXPECT_EQ(LocalZoneRule(2007).bias, -60);
        EXPECT_TRUE(LocalZoneRule(2007).HasDaylightTime());
    }
    {
        // The process has already asked for another zone, so this fails if LocalZoneRule holds on
        // to an earlier answer.
        ScopedTz tz("<-03>3");
        EXPECT_EQ(LocalZoneRule(2007).bias, 180);
    }
    {
        // An unreadable setting falls back to offset 0, as this function has no way to report
        // failure.
        ScopedTz tz("not a zone");
        EXPECT_EQ(LocalZoneRule(2007).bias, 0);
    }
}

}  // namespace
}  // namespace torvex
