/*
 * Checks how "id|text" lines become a string table, and then the table that is packed into the
 * program. The parser cases are plain data, each run through one parameterised test that starts
 * from an empty table. The remaining tests load the shipped table before each test and free it
 * afterwards, then look texts up by id and fill their placeholders.
 */
#include "foundation/message_strings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace torvex {
namespace {

struct ParseCase {
    const char* name;
    std::string text;
    StringTable expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseStringTableTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseStringTableTest, BuildsTheTable) {
    StringTable table;
    ParseStringTable(GetParam().text, table);
    EXPECT_EQ(table, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseStringTableTest,
    testing::Values(
        ParseCase{"CrLfLinesLastWithoutEnd",
                  "10002|Connected to %1\r\n10003|b",
                  {{10002, "Connected to %1"}, {10003, "b"}}},
        ParseCase{"SecondBarEndsTheText", "12|a|b", {{12, "a"}}},
        ParseCase{"NoBarGivesEmptyText", "77", {{77, ""}}},
        ParseCase{"NoDigitsGiveIdZero", "abc|x", {{0, "x"}}},
        ParseCase{"FirstOfTwoSameIdsStays", "5|first\r\n5|second", {{5, "first"}}},
        ParseCase{"LoneCarriageReturnIsIdZero", "1|a\r\n\r\n2|b", {{0, ""}, {1, "a"}, {2, "b"}}},
        ParseCase{"LoneCarriageReturnKeepsEarlierZero", "0|zero\r\n\r\n", {{0, "zero"}}},
        ParseCase{"EmptyLinesAreSkipped", "\n1|a\n\n2|b\n", {{1, "a"}, {2, "b"}}},
        ParseCase{"EmptyTextGivesEmptyTable", "", {}},
        ParseCase{"CarriageReturnsGoWhereverTheyStand", "3|a\rb\r", {{3, "ab"}}},
        ParseCase{"IdReadLikeAtoi", "  -7x|neg\r\n+8|pos", {{-7, "neg"}, {8, "pos"}}},
        ParseCase{"HugeIdIsHeldAtTheLimit", "99999999999|big", {{2147483647, "big"}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The table packed into the program.
class ShippedStringsTest : public testing::Test {
protected:
    void SetUp() override { LoadStrings(); }
    void TearDown() override { FreeStrings(); }
};

// The ids run without a gap from 10001 to 10331. A text added at either end moves the loop bound
// and the neighbour that must still be empty.
TEST_F(ShippedStringsTest, EveryIdHasAText) {
    for (int32_t id = 10001; id <= 10331; ++id) {
        EXPECT_FALSE(GetString(id).empty()) << id;
    }
    EXPECT_EQ(GetString(10000), "");
    EXPECT_EQ(GetString(10332), "");
}

// In the "%22" case the first value puts "%22" into the text. Filling "%2" with "22%%" gives
// "22%%2", whose tail is "%2" again; one more filling gives "22%22%%", and there it stops.
TEST_F(ShippedStringsTest, PlaceholdersAreFilledInOrder) {
    EXPECT_EQ(GetString(10002, "x"), "Connected to x");
    EXPECT_EQ(GetString(10148, "a", "b", "c"), "Unable to Save Preferences [Error In a b c]");
    // A "%2" that the first value brings in is filled by the second.
    EXPECT_EQ(GetString(10148, "%2", "b", "c"), "Unable to Save Preferences [Error In b b c]");
    // A value that keeps forming the next placeholder with the text behind it ends.
    EXPECT_EQ(GetString(10148, "%22", "22%%", "c"),
              "Unable to Save Preferences [Error In 22%22%% 22%% c]");
    // This text holds "%s" and no "%1", so the value passed in has nowhere to go.
    EXPECT_EQ(GetString(10008, "x"), "Downloading %s");
    EXPECT_EQ(GetString(99999, "x", "y", "z"), "");
}

TEST_F(ShippedStringsTest, FreeStringsEmptiesTheTable) {
    // TearDown frees the table again, so a second FreeStrings must do no harm.
    FreeStrings();
    std::string out = "stale";
    LookupString(10002, out);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace torvex
