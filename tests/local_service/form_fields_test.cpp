// A form body read by its expected keys: a raw "&" inside a value does not split it, and a body
// that two readers could read apart is refused.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/local_service/form_fields.h"

namespace torvex::local_service {
namespace {

constexpr FieldSpec kFields[] = {{"sid"}, {"aid"}, {"name"}, {"picdata", true}};

using Values = FormFields;

Values Expect(std::string name, std::string picdata) {
    return {{"sid", "1"}, {"aid", "2"}, {"name", std::move(name)}, {"picdata", std::move(picdata)}};
}

TEST(FormFieldsTest, FieldsAreFoundByTheirKeysInOrderAndEachOnce) {
    struct Case {
        const char* what;
        std::string body;
        bool trailing_separator;
        std::optional<Values> expected;
    };
    const Case cases[] = {
        {"plain", "sid=1&aid=2&name=a&picdata=x", false, Expect("a", "x")},
        {"a raw & in a value", "sid=1&aid=2&name=a&b&picdata=x", false, Expect("a&b", "x")},
        {"a key's text not after an &", "sid=1&aid=2&name=x=sid=3&picdata=", false,
         Expect("x=sid=3", "")},
        {"a longer key of the same start", "sid=1&aid=2&names=z&name=a&picdata=x", false,
         Values{{"sid", "1"}, {"aid", "2&names=z"}, {"name", "a"}, {"picdata", "x"}}},
        {"escapes decoded, + kept", "sid=1&aid=2&name=%41+b&picdata=%0A", false,
         Expect("A+b", "\n")},
        {"the trailing separator dropped", "sid=1&aid=2&name=a&picdata=x&", true, Expect("a", "x")},
        {"the trailing & kept as text", "sid=1&aid=2&name=a&picdata=x&", false, Expect("a", "x&")},
        {"an earlier key again in a value", "sid=1&aid=2&name=a&sid=9&picdata=x", false,
         std::nullopt},
        {"the last key twice", "sid=1&aid=2&name=a&picdata=x&picdata=y", false, std::nullopt},
        {"out of order", "aid=2&sid=1&name=a&picdata=x", false, std::nullopt},
        {"a key missing", "sid=1&aid=2&picdata=x", false, std::nullopt},
        {"an escape cut short", "sid=1&aid=2&name=a%4&picdata=x", false, std::nullopt},
        {"a control character", "sid=1&aid=2&name=a%01&picdata=x", false, std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(MatchFields(test.body, kFields, test.trailing_separator), test.expected);
    }
}

// A field added later: a form of an earlier client leaves it out, and is read as before.
TEST(FormFieldsTest, AnOptionalLastFieldMayBeLeftOut) {
    constexpr FieldSpec kAdded[] = {{"sid"}, {"version"}, {"seals", false, true}};
    const struct {
        const char* body;
        std::optional<Values> expected;
    } cases[] = {
        {"sid=1&version=2.6", Values{{"sid", "1"}, {"version", "2.6"}}},
        {"sid=1&version=2.6&seals=1", Values{{"sid", "1"}, {"version", "2.6"}, {"seals", "1"}}},
        {"sid=1&version=2.6&seals=", Values{{"sid", "1"}, {"version", "2.6"}, {"seals", ""}}},
        {"sid=1&seals=1&version=2.6", std::nullopt},
        {"sid=1&version=2.6&seals=1&seals=1", std::nullopt},
        {"sid=1&seals=1", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body);
        EXPECT_EQ(MatchFields(test.body, kAdded, false), test.expected);
    }
}

TEST(FormFieldsTest, ALargeValueFullOfSeparatorsIsReadInOnePass) {
    // Each "&" begins a would-be field: reading one must not scan on to the body's end.
    const std::string separators(1 << 20, '&');
    const auto fields = MatchFields("sid=1&aid=2&name=a&picdata=" + separators, kFields, false);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("picdata"), separators);
}

}  // namespace
}  // namespace torvex::local_service
