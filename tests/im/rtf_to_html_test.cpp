/*
 * Pins the HTML fragment made from an RTF document down to its spacing, as well as the colour
 * table, font table and group tree that the converter keeps afterwards. A converter is used in a
 * fixed order, SetInput, Convert and then the accessors, and may be given another document after
 * that. In the exact comparisons an accepted document starts with four spaces and ends with CR LF,
 * while a refused one gives an empty string.
 */
#include "im/rtf_to_html.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "im/im_text_formats.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A new converter for each call, so no font or colour carries over from an earlier case.
std::string Convert(const std::string& rtf) {
    RtfToHtml converter;
    converter.SetInput(rtf);
    converter.Convert();
    return converter.Output();
}

std::string Font(const std::string& size, const std::string& face, const std::string& color) {
    return "<font size = " + size + " face = \"" + face + "\" color = \"" + color + "\">";
}

TEST(RtfToHtmlTest, WorkedExampleGivesTheExactFragment) {
    const std::string red = Font("10pt", "Arial", "#ff0000");
    const std::string black = Font("10pt", "Arial", "#000000");
    // Each of \cf1, \f0, \fs20 and \cf0 opens a font element and closes the one before, even where
    // the look stays the same. The last one is left open, and the bold tags cross the font tags.
    EXPECT_EQ(
        Convert("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}"
                "{\\colortbl ;\\red255\\green0\\blue0;}"
                "\\cf1\\b\\f0\\fs20 Hi\\cf0\\b0\\par}"),
        "    " + red + "<b></font>" + red + "</font>" + red + "Hi</font>" + black + "</b><br>\r\n");
}

TEST(RtfToHtmlTest, ConvertsTheCasesOfTheReader) {
    const std::string black = Font("10pt", "Arial", "#000000");
    struct Case {
        const char* rtf;
        std::string html;  // without the four leading spaces and the closing CR LF
    };
    // Half points are divided without a remainder, so \fs21 gives 10pt. \f7 is not in its font
    // table: the face stays Courier New, yet a new font element is written. The surrogates -10179
    // and -8704 join to 128512, which is U+1F600.
    const Case cases[] = {
        {"{\\rtf1 x}", "x"},
        {"{\\rtf1 x}\r\n", "x"},
        {"{\\rtf1 \\b bold\\b0 \\i it\\i0 \\ul u\\ulnone}", "<b>bold</b><i>it</i><u>u</u>"},
        {"{\\rtf1 a\\par b\\pard c}", "a<br>bc"},
        {"{\\rtf1 \\bullet\\intbl\\uldb x}", "x"},
        {"{\\rtf1 \\qc x}", black + "x"},
        // A colour index outside the table keeps the colour but still changes the font.
        {"{\\rtf1{\\colortbl ;\\red1\\green2\\blue3;}\\cf5 x}", black + "x"},
        {"{\\rtf1{\\colortbl ;\\red1\\green2\\blue3;}\\cf1 x}",
         Font("10pt", "Arial", "#010203") + "x"},
        {"{\\rtf1 \\fs21 x}", Font("10pt", "Arial", "#000000") + "x"},
        {"{\\rtf1 \\fs0 x}", Font("0pt", "Arial", "#000000") + "x"},
        {"{\\rtf1{\\fonttbl{\\f1\\fnil Courier New;}}\\f1 x\\f7 y}",
         Font("10pt", "Courier New", "#000000") + "x</font>" +
             Font("10pt", "Courier New", "#000000") + "y"},
        // Nested groups of the body contribute nothing.
        {"{\\rtf1 a{\\b bold}c}", "ac"},
        // The code page is not consulted; the blank behind the escape is text.
        {"{\\rtf1 caf\\'e9 au lait}", "caf&#xe9; au lait"},
        {"{\\rtf1 \\'zz\\'4}", ""},
        // Unicode escapes, with their replacement character inside the word or as an escape.
        {"{\\rtf1 \\u233?x\\u1046\\'3fy}", "&#233;x&#1046;y"},
        {"{\\rtf1 \\u-10179?\\u-8704?}", "&#128512;"},
        // Escaped symbols are the characters themselves.
        {"{\\rtf1 a\\\\b c\\{d\\}}", "a\\b c{d}"},
        // Line ends are no part of a control word.
        {"{\\rtf1 a\\par\nb}", "a<br>\nb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.rtf), "    " + c.html + "\r\n") << c.rtf;
    }
}

TEST(RtfToHtmlTest, RefusesWhatIsNoRtfDocument) {
    // A CR LF behind the last brace is accepted in the cases above, but a blank is not. A document
    // without body text, without the version digit or with text before its first brace is refused
    // as well.
    for (const char* rtf :
         {"", "{\\rtf1}", "{\\rtf1 x} ", "{\\rtf x}", "{\\rtf1 x", "x{\\rtf1 x}"}) {
        EXPECT_EQ(Convert(rtf), "") << rtf;
    }
}

TEST(RtfToHtmlTest, BodyTextShowsAsTyped) {
    const std::string typed = "<a href=\"CALL\">x</a> & \\{}";
    std::string rtf;
    std::string plain;
    PlainTextToChatRtf(typed, rtf, plain);

    std::string html = Convert(rtf);
    // In body text the angle brackets and the ampersand become entities and quotes stay, unlike in
    // a face name.
    EXPECT_THAT(html, HasSubstr("&lt;a href=\"CALL\"&gt;x&lt;/a&gt; &amp; \\{}<br>"));
    EXPECT_THAT(html, Not(HasSubstr("<a")));
}

TEST(RtfToHtmlTest, FaceNamesCannotLeaveTheirAttribute) {
    // The quotes and the bracket in the name become entities, so the attribute ends where the
    // converter ends it.
    EXPECT_EQ(Convert("{\\rtf1{\\fonttbl{\\f0 Evil\" onclick=\"x<;}}\\f0 y}"),
              "    <font size = 10pt face = \"Evil&quot; onclick=&quot;x&lt;\" color = "
              "\"#000000\">y\r\n");
}

TEST(RtfToHtmlTest, ReadsTheTablesAndTheGroupTree) {
    RtfToHtml converter;
    converter.SetInput(
        "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Old;}{\\f1 New;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;}a{\\b x}c}");
    converter.Convert();

    // Colours are kept with red in the low byte, so red 255 is 0x0000FF. Each semicolon ends an
    // entry, and the empty stretch after the last one counts too, hence three.
    EXPECT_THAT(converter.ColorTable(), ElementsAre(0u, 0x0000FFu, 0u));
    EXPECT_EQ(converter.FontTable().at("f0"), "Arial");
    // f1 is defined twice, and the later definition wins.
    EXPECT_EQ(converter.FontTable().at("f1"), "New");
    const RtfGroupNode* root = converter.Tree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "rtf1");
    // The node's own text joins a and c across the child group, whose x is kept only in the child.
    EXPECT_EQ(root->own_text, "\\rtf1ac");
    // The children are the font table, the colour table and the \b group, in document order.
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(root->children[2]->name, "b");
    EXPECT_EQ(root->children[2]->plain_text, "x");
}

TEST(RtfToHtmlTest, ColourComponentsKeepTheirLowByte) {
    RtfToHtml converter;
    // \red256 keeps 0x00. The blank after \blue ends the word before the 7, so that component is
    // 0, and the first entry has only its green byte set.
    converter.SetInput("{\\rtf1{\\colortbl \\red256\\green-1\\blue 7;\\red99999999999;}x}");
    converter.Convert();
    // -1 keeps its low byte 0xFF; the huge red saturates and keeps 0xFF too.
    EXPECT_THAT(converter.ColorTable(), ElementsAre(0x00FF00u, 0x0000FFu, 0u));
}

TEST(RtfToHtmlTest, EachConversionStartsFromTheDefaults) {
    RtfToHtml converter;
    converter.SetInput("{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}\\cf1\\fs40 x}");
    converter.Convert();
    converter.SetInput("{\\rtf1 \\qc y}");
    converter.Convert();
    EXPECT_EQ(converter.Output(), "    " + Font("10pt", "Arial", "#000000") + "y\r\n");
    EXPECT_THAT(converter.ColorTable(), ElementsAre());
}

TEST(RtfToHtmlTest, SurvivesDeepAndUnbalancedNesting) {
    std::string deep = "{\\rtf1 a";
    // So many levels could exhaust the stack of a converter that called itself for each group,
    // both while reading and while freeing the tree.
    for (int i = 0; i < 100000; ++i) {
        deep += "{\\b ";
    }
    deep += std::string(100000, '}') + "z}";
    EXPECT_EQ(Convert(deep), "    az\r\n");
    // Text after the first group's closing brace still counts as body. In the next case a group is
    // left open, but the input does end in a brace and is accepted.
    EXPECT_EQ(Convert("{\\rtf1 a}b{\\c}"), "    ab\r\n");
    EXPECT_EQ(Convert("{\\rtf1 a{\\b unclosed}"), "    a\r\n");
}

}  // namespace
}  // namespace torvex
