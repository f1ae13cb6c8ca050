/*
 * Checks that HtmlEscape replaces markup characters in a single pass, with double quotes replaced
 * only for attribute values.
 */
#include "foundation/html_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace torvex {
namespace {

using namespace std::string_literals;

TEST(HtmlEscapeTest, MarkupCharactersBecomeEntitiesAndTheQuoteOnlyInAttributes) {
    struct Case {
        // A std::string keeps the zero byte in one of the cases; that text is four bytes long and
        // must come back unchanged, its 0xE9 included.
        std::string text;
        bool in_attribute;
        std::string expected;
    };
    const Case cases[] = {
        {"<script>a && b</script>", false, "&lt;script&gt;a &amp;&amp; b&lt;/script&gt;"},
        {"say \"hi\" 'there'", false, "say \"hi\" 'there'"},
        {"x\" onclick=\"y", true, "x&quot; onclick=&quot;y"},
        {"&lt;", false, "&amp;lt;"},  // an entity in the text is shown, not read
        {"a\0b\xe9"s, true, "a\0b\xe9"s},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlEscape(c.text, c.in_attribute), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace torvex
