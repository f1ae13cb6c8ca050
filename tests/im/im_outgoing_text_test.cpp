/*
 * Checks how the input box's RTF is taken apart into runs and rewritten as the text each instant
 * messaging network is sent. Input() builds the documents, ParseRtfRuns is tested on its own for
 * the runs it yields, and ConvertRtfForNetwork goes through a table of network numbers. One test
 * feeds the output of WriteRtf to the converters, so that the writer and the reader of the RTF
 * stay matched. The last test covers the MSN emoticon codes, which are rewritten in place.
 */
#include "im/im_outgoing_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "im/rtf_writer.h"
#include "platform/rich_text.h"

namespace torvex {
namespace {

using ::testing::HasSubstr;

// The input box's RTF around one body line: Arial as f0, Verdana as f1, and (when given) a
// colour table line.
std::string Input(const std::string& body, const std::string& colours = "") {
    // The font table has to sit on the same line as "\rtf1", and the colour table before the body:
    // RefusesTablesOutOfPlace shows the parser rejecting other layouts.
    std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\fswiss\\fcharset0 Verdana;}}\r\n";
    // The lone ";" leaves entry 0 empty, so the first colour passed in is "\cf1". Each colour must
    // bring its own closing ";", as kRed does.
    if (!colours.empty()) {
        rtf += "{\\colortbl ;" + colours + "}\r\n";
    }
    return rtf + "\\viewkind4\\uc1\\pard" + body + "\\par\r\n}\r\n";
}

const std::string kRed = "\\red255\\green0\\blue0;";
const std::string kEsc = "\x1b";

TEST(RtfRunsTest, ReadsTheFormattingOfEachRun) {
    std::vector<RtfRun> runs;
    ASSERT_TRUE(ParseRtfRuns(Input("\\f0\\fs20 Hello \\b world \\b0 !"), runs));
    ASSERT_EQ(runs.size(), 3u);
    // The first flag is bold, and the size is in points, half the number after "\fs", so "\fs20"
    // reads as "10". The blank right after a control word only ends that word, while the one after
    // "Hello" belongs to the text.
    EXPECT_EQ(runs[0], (RtfRun{false, false, false, false, "Arial", "10", "Hello ", "000000"}));
    EXPECT_EQ(runs[1], (RtfRun{true, false, false, false, "Arial", "10", "world ", "000000"}));
    EXPECT_EQ(runs[2].text, "!");
    EXPECT_FALSE(runs[2].bold);

    // Without a colour table "\cf1" changes nothing; a font and size carry on to the next line.
    runs.clear();
    ASSERT_TRUE(ParseRtfRuns(Input("\\cf1\\f1\\fs28\\i\\ul\\strike a\\par\r\nb"), runs));
    // The line break between the two paragraphs parts the runs but adds no text of its own, and
    // the closing "\par" adds no empty third run.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (RtfRun{false, true, true, true, "Verdana", "14", "a", "000000"}));
    EXPECT_EQ(runs[1], (RtfRun{false, true, true, true, "Verdana", "14", "b", "000000"}));
}

TEST(RtfRunsTest, ColourTableEntriesAndEscapes) {
    std::vector<RtfRun> runs;
    ASSERT_TRUE(ParseRtfRuns(Input("\\cf2\\f0 a \\cf3 b \\cf1 x\\\\y\\{z\\} caf\\u233?",
                                   kRed + "\\red0\\green128\\blue255;"),
                             runs));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].colour, "0080FF");
    // The closing "}" piece of the table keeps the entry before it.
    EXPECT_EQ(runs[1].colour, "0080FF");
    EXPECT_EQ(runs[2].colour, "FF0000");
    EXPECT_EQ(runs[2].text, "x\\y{z} caf\xC3\xA9");

    // A control word ends where its letters and number do, also before an escaped character.
    runs.clear();
    ASSERT_TRUE(ParseRtfRuns(Input("\\f0 a \\b\\{b\\}\\b0\\u233?"), runs));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1], (RtfRun{true, false, false, false, "Arial", "10", "{b}", "000000"}));
    EXPECT_EQ(runs[2].text, "\xC3\xA9");
}

TEST(RtfRunsTest, RefusesTablesOutOfPlace) {
    std::vector<RtfRun> runs;
    // Here the font table starts on the second line; in the next document the colour table comes
    // after body text. Both are refused, as is an empty string.
    EXPECT_FALSE(ParseRtfRuns("{\\rtf1\\ansi\r\n{\\fonttbl{\\f0 Arial;}}\r\n\\pard a\\par}", runs));
    EXPECT_FALSE(ParseRtfRuns(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}\r\n\\pard a\r\n{\\colortbl ;\\red1\\green2\\blue3;}",
        runs));
    EXPECT_FALSE(ParseRtfRuns("", runs));
}

TEST(NetworkTextTest, EachNetworkGetsItsOwnText) {
    struct Case {
        const char* what;
        int32_t network;
        std::string rtf;
        std::string text;
    };
    // The blank line that ends this header comes after the format fields, so each expected MSN
    // text adds its own "\r\n\r\n" before the body.
    const std::string header =
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nX-MMS-IM-Format: ";
    // The numbers select the network: 1 is Yahoo, 2 MSN, 3 Google Talk and 4 AOL. 9 is none of
    // these, so its RTF comes back unchanged even though it could not be parsed. MSN has one
    // format for the whole message, and its font is Arial, the first in the table, even where the
    // text itself uses "\f1".
    const Case cases[] = {
        {"MSN, plain black Arial", 2, Input("\\f0\\fs20 Hello there"),
         header + "FN=Arial; EF=; CO=000000; CS=0; PF=22\r\n\r\nHello there"},
        {"MSN, the first colour entry and every effect, first paragraph only", 2,
         Input("\\cf1\\b\\i\\ul\\strike\\f1\\fs20 one\\par\r\ntwo", kRed),
         header + "FN=Arial; EF=BIUS; CO=FF0000; CS=0; PF=22\r\n\r\none"},
        {"MSN, \\blue is not bold", 2, Input("\\cf1 hi", "\\red0\\green0\\blue255;"),
         header + "FN=Arial; EF=; CO=0000FF; CS=0; PF=22\r\n\r\nhi"},
        {"Yahoo, italic then plain: nothing switches italic off", 1,
         Input("\\cf1\\i\\f1\\fs24 it \\i0 up", kRed),
         kEsc + "[2m" + kEsc + "[#FF0000m<font face=\"Verdana\" size=\"12\">it " + kEsc +
             "[#FF0000m<font face=\"Verdana\" size=\"12\">up"},
        {"Yahoo, bold underlined", 1, Input("\\b\\ul\\f0 x"),
         kEsc + "[1m" + kEsc + "[4m" + kEsc + "[#000000m<font face=\"Arial\" size=\"10\">x"},
        {"AOL, a bold red run in Arial", 4, Input("\\cf1\\b\\f0\\fs20 Hi", kRed),
         "<HTML><BODY BGCOLOR=\"#ffffff\"><FONT COLOR=\"#FF0000\" FACE=\"Arial\" LANG=\"0\" "
         "SIZE=3><B>Hi</B></FONT></BODY></HTML>"},
        {"AOL, the user's text is text, never markup", 4, Input("\\i\\ul\\f0 <b>&"),
         "<HTML><BODY BGCOLOR=\"#ffffff\"><FONT COLOR=\"#000000\" FACE=\"Arial\" LANG=\"0\" "
         "SIZE=3><I><U>&lt;b&gt;&amp;</U></I></FONT></BODY></HTML>"},
        {"Google Talk, every run's text and a blank", 3, Input("\\f0\\fs20 Hello \\b world \\b0 !"),
         "Hello  world  ! "},
        {"an unreadable input gives nothing", 3, "{\\rtf1 no tables}", ""},
        {"an unreadable input gives nothing", 4, "{\\rtf1 no tables}", ""},
        {"an unreadable input gives nothing", 1, "{\\rtf1 no tables}", ""},
        {"another network gets the RTF", 9, "{\\rtf1 x}", "{\\rtf1 x}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertRtfForNetwork(c.network, c.rtf), c.text) << c.what;
    }
}

TEST(NetworkTextTest, ReadsWhatTheInputBoxWrites) {
    platform::RichText text;
    platform::CharFormat red;
    red.face = "Verdana";
    // Sizes here are in twentieths of a point: 240 comes out as size 12 in the Yahoo text below.
    red.size = 240;
    red.color = 0xFF0000;
    red.auto_color = false;
    platform::CharFormat bold = red;
    bold.bold = true;
    text.AppendText("caf\xC3\xA9 ", red);
    text.AppendText("{x}", bold);
    const std::string rtf = WriteRtf(text);

    // A blank is added after each run, so the one typed after the first word is followed by a
    // second.
    EXPECT_EQ(ConvertRtfForGoogle(rtf), "caf\xC3\xA9  {x} ");
    EXPECT_EQ(ConvertRtfForYahoo(rtf),
              kEsc + "[#FF0000m<font face=\"Verdana\" size=\"12\">caf\xC3\xA9 " + kEsc + "[1m" +
                  kEsc + "[#FF0000m<font face=\"Verdana\" size=\"12\">{x}");
    // Only the second run is bold, yet EF=B covers the message, because a single format line has
    // to serve both runs.
    EXPECT_THAT(ConvertRtfForMsn(rtf),
                HasSubstr("FN=Verdana; EF=B; CO=FF0000; CS=0; PF=22\r\n\r\ncaf\xC3\xA9 {x}"));
}

TEST(MsnEmoticonsTest, RewritesTheNetworkCodes) {
    // Each pair holds the typed text and the expected one. Letters match in either case and come
    // out as capitals, a code already in its long form is not lengthened again, and "(q)" and ":x"
    // stay as typed because they are not among the codes.
    const std::pair<std::string, std::string> cases[] = {
        {":)", ":-)"},
        {":-)", ":-)"},
        {"(G) and (g)", "(G) and (G)"},
        {":o:s;):d:p:(:|:$:@:[", ":-O:-S;-):-D:-P:-(:-|:-$:-@:-["},
        {"(h)(a)(y)(b)(x)(l)(k)(f)(p)(t)(o)(c)(n)(d)(z)(u)(w)(i)(e)(m)",
         "(H)(A)(Y)(B)(X)(L)(K)(F)(P)(T)(O)(C)(N)(D)(Z)(U)(W)(I)(E)(M)"},
        {"(q) :x", "(q) :x"},
    };
    for (const auto& [text, normal] : cases) {
        // The function changes its argument, so it works on a copy and the typed text remains for
        // the failure message.
        std::string rewritten = text;
        NormalizeMsnEmoticons(rewritten);
        EXPECT_EQ(rewritten, normal) << text;
    }
}

}  // namespace
}  // namespace torvex
