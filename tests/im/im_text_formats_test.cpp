/*
 * Checks the converters that turn a message received from a network into an RTF document for
 * display and a plain copy of the text. Plain text, MSN messages with their MIME header, Yahoo
 * escape codes and AOL HTML each have their own converter, mostly compared with the exact RTF
 * expected. The MSN converter can refuse a message by returning false, and ConvertImNetworkText,
 * which picks the converter by network number, passes that refusal on.
 */
#include "im/im_text_formats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/app_core.h"

namespace torvex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Stops after the second header line: each test adds either a format line or the empty line that
// ends the header.
constexpr char kMsnHeader[] = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n";

// The fixed frame of the Yahoo and AOL documents around one font and one colour.
std::string RunDocument(const std::string& face, const std::string& color, const std::string& runs,
                        const std::string& link_color = "") {
    // The colours must bring their own ";". Entry 0 is left empty, so the text colour is "\cf1"
    // and a link colour, which only the AOL documents have, is "\cf2".
    return "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 " + face + ";}}{\\colortbl ;" + color +
           link_color + "}\r\n" + runs + "}";
}

TEST(PlainTextFormatTest, WrapsTheTextInTheDefaultFont) {
    std::string rtf;
    std::string plain;
    AppCore::ConvertPlainText("Hi there", rtf, plain);
    // "\fs20" is 10 points, as RTF counts sizes in half points.
    EXPECT_EQ(rtf,
              "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}}\r\n"
              "{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\cf1\\f0\\fs20 Hi there\\par}");
    EXPECT_EQ(plain, "Hi there");

    // A peer's braces and backslashes neither end the document nor add control words.
    AppCore::ConvertPlainText("}\\par{", rtf, plain);
    EXPECT_THAT(rtf, HasSubstr("\\fs20 \\}\\\\par\\{\\par}"));
    EXPECT_EQ(plain, "}\\par{");
}

TEST(MsnTextFormatTest, ReadsTheHeaderAndItsFormat) {
    struct Case {
        std::string text;
        std::string rtf;
        std::string plain;
    };
    // The MSN font table differs from RunDocument's: "\f0" has no braces of its own, and the font
    // name, which may be empty, follows "\fswiss".
    const std::string frame = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss ";
    const Case cases[] = {
        {std::string(kMsnHeader) +
             "X-MMS-IM-Format: FN=Segoe%20UI; EF=BI; CO=ff; CS=0; PF=22\r\n\r\nHello",
         frame + "Segoe%20UI;}{\\colortbl ;\\red255\\green0\\blue0;}\\f0\\cf1\r\n"
                 "\\b\\i\\fs26 Hello\r\n \\par}",
         "Hello"},
        // Lower-case version line, blue colour, every effect, no font name, two body lines.
        {"mime-version: 1.0\nContent-Type: text/plain\nX-MMS-IM-Format: co=0000ff; ef=SUIB\n\n"
         "a\r\nb",
         frame + ";}{\\colortbl ;\\red0\\green0\\blue255;}\\f0\\cf1\r\n"
                 "\\ul\\b\\i\\strike\\fs26 a\nb\r\n \\strike\\par}",
         "a\nb"},
        // No format line: the header ends with the empty third line.
        {std::string(kMsnHeader) + "\r\n{x}",
         frame + ";}{\\colortbl ;\\red0\\green0\\blue0;}\\f0\\cf1\r\n\\fs26 \\{x\\}\r\n \\par}",
         "{x}"},
    };
    for (const Case& c : cases) {
        std::string rtf;
        std::string plain;
        ASSERT_TRUE(AppCore::ConvertMsnText(c.text, rtf, plain)) << c.text;
        EXPECT_EQ(rtf, c.rtf);
        EXPECT_EQ(plain, c.plain);
    }
}

TEST(MsnTextFormatTest, ColourDigitsFillFromTheLeft) {
    struct Case {
        const char* value;
        const char* table;
    };
    // Digits are read in pairs from the left as red, green and blue, and missing ones count as
    // nothing. "abc" is AB and C, so 171, 12 and 0; a lone "f" is 15 and not 240. The seventh
    // digit of "1234567" is ignored, and the unreadable "zz" gives 0 without spoiling the 10 after
    // it, which is 16.
    const Case cases[] = {
        {"ff", "\\red255\\green0\\blue0;"},       {"0000ff", "\\red0\\green0\\blue255;"},
        {"f", "\\red15\\green0\\blue0;"},         {"abc", "\\red171\\green12\\blue0;"},
        {"abcde", "\\red171\\green205\\blue14;"}, {"1234567", "\\red18\\green52\\blue86;"},
        {"", "\\red0\\green0\\blue0;"},           {"zz10", "\\red0\\green16\\blue0;"},
    };
    for (const Case& c : cases) {
        std::string text = std::string(kMsnHeader) + "X-MMS-IM-Format: CO=" + c.value + "\r\n\r\nx";
        std::string rtf;
        std::string plain;
        ASSERT_TRUE(AppCore::ConvertMsnText(text, rtf, plain));
        EXPECT_THAT(rtf, HasSubstr(std::string("{\\colortbl ;") + c.table + "}")) << c.value;
    }
}

TEST(MsnTextFormatTest, RefusesAMalformedHeader) {
    const std::string header = kMsnHeader;
    // In turn: nothing after the second line, another MIME version, a second line that is not the
    // content type, a format line followed by text instead of an empty line, a format line with
    // nothing after it, and no text at all.
    for (const std::string& text : {
             std::string("MIME-Version: 1.0\r\nContent-Type: text/plain"),
             std::string("MIME-Version: 2.0\r\nContent-Type: text/plain\r\n\r\nx"),
             std::string("MIME-Version: 1.0\r\nSubject: x\r\n\r\nx"),
             header + "X-MMS-IM-Format: FN=Arial\r\nnot empty\r\nx",
             header + "X-MMS-IM-Format: FN=Arial",
             std::string(""),
         }) {
        std::string rtf = "kept";
        std::string plain = "kept";
        EXPECT_FALSE(AppCore::ConvertMsnText(text, rtf, plain)) << text;
    }
    // A third line of another kind is passed over when the fourth is empty.
    std::string rtf;
    std::string plain;
    EXPECT_TRUE(AppCore::ConvertMsnText(header + "X-Other: 1\r\n\r\nx", rtf, plain));
    EXPECT_EQ(plain, "x");
}

TEST(YahooTextFormatTest, WritesEachRunWithItsAttributes) {
    struct Case {
        std::string text;
        std::string rtf;
        std::string plain;
    };
    const std::string black = "\\red0\\green0\\blue0;";
    // Each run sets its colour, font and size anew and ends by switching bold, italic and
    // underline off, so nothing leaks into the next. A code at the very start or end makes no
    // empty run. When adding cases, keep hex digits from directly following "\x1b" in a literal,
    // as they would become part of the escape.
    const Case cases[] = {
        {"\x1b[1mbold", RunDocument("Arial", black, "\\cf1\\f0\\fs20\\b bold\\b0\\i0\\ulnone"),
         "bold"},
        {"\x1b[38mred",
         RunDocument("Arial", "\\red255\\green0\\blue0;", "\\cf1\\f0\\fs20 red\\b0\\i0\\ulnone"),
         "red"},
        {"\x1b[#00ff00mgreen\x1b[x1m",
         RunDocument("Arial", "\\red0\\green255\\blue0;", "\\cf1\\f0\\fs20 green\\b0\\i0\\ulnone"),
         "green"},
        {"<font face=\"Courier\" size=\"12\">x</font>",
         RunDocument("Courier", black, "\\cf1\\f0\\fs24 x\\b0\\i0\\ulnone"), "x"},
        // A "<" without a later ">" is text; an ESC that starts no code is dropped alone.
        {"a < b\x1bz",
         RunDocument("Arial", black,
                     "\\cf1\\f0\\fs20 a < b\\b0\\i0\\ulnone\\cf1\\f0\\fs20 z\\b0\\i0\\ulnone"),
         "a < bz"},
        // Unknown codes change nothing and hide no text.
        {"\x1b[2;9mx\x1b[lmy",
         RunDocument("Arial", black,
                     "\\cf1\\f0\\fs20 x\\b0\\i0\\ulnone\\cf1\\f0\\fs20 y\\b0\\i0\\ulnone"),
         "xy"},
    };
    for (const Case& c : cases) {
        std::string rtf;
        std::string plain;
        AppCore::ConvertYahooText(c.text, rtf, plain);
        EXPECT_EQ(rtf, c.rtf) << c.text;
        EXPECT_EQ(plain, c.plain);
    }
}

TEST(YahooTextFormatTest, RunsShareTableEntriesAndKeepAttributesUntilSwitchedOff) {
    std::string rtf;
    std::string plain;
    // "a" is plain, then bold and underline are switched on for "b". Code 31 adds blue as the
    // second colour, "x4" ends the underline only, and code 30 returns to black, which reuses
    // entry 1 instead of adding a third. The last run is therefore still bold.
    AppCore::ConvertYahooText("a\x1b[1m\x1b[4mb\x1b[31mc\x1b[x4m\x1b[30m{d}", rtf, plain);
    EXPECT_EQ(rtf,
              "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}}{\\colortbl ;"
              "\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
              "\\cf1\\f0\\fs20 a\\b0\\i0\\ulnone"
              "\\cf1\\f0\\fs20\\b\\ul b\\b0\\i0\\ulnone"
              "\\cf2\\f0\\fs20\\b\\ul c\\b0\\i0\\ulnone"
              "\\cf1\\f0\\fs20\\b \\{d\\}\\b0\\i0\\ulnone}");
    EXPECT_EQ(plain, "abc{d}");
}

TEST(AolHtmlFormatTest, ReadsFontsEffectsAndLinks) {
    struct Case {
        std::string text;
        std::string runs;
        std::string plain;
        // Cases that name no font or colour expect these defaults.
        std::string face = "Arial";
        std::string color = "\\red0\\green0\\blue0;";
    };
    // SIZE is an HTML font size and not points: 3 becomes "\fs28", while 9 gives "\fs20", the same
    // as no size at all. Tags are read in either case, STRIKE has no effect but its text is kept,
    // and entities are decoded in both results.
    const Case cases[] = {
        {"<HTML><BODY><FONT FACE=\"Times\" SIZE=3 COLOR=\"#FF0000\"><B>Hi</B></FONT></BODY></HTML>",
         "\\cf1\\f0\\fs28\\b Hi\\b0\\i0\\ulnone", "Hi", "Times", "\\red255\\green0\\blue0;"},
        {"<html><font size=9><i><u>x</u></i></font></html>",
         "\\cf1\\f0\\fs20\\i\\ul x\\b0\\i0\\ulnone", "x"},
        {"<HTML><STRIKE>&lt;b&gt; &amp;</STRIKE></HTML>", "\\cf1\\f0\\fs20 <b> &\\b0\\i0\\ulnone",
         "<b> &"},
    };
    for (const Case& c : cases) {
        std::string rtf;
        std::string plain;
        AppCore::ConvertAolHtml(c.text, rtf, plain);
        // The blue link colour is in the table even when the message has no link.
        EXPECT_EQ(rtf, RunDocument(c.face, c.color, c.runs, "\\red0\\green0\\blue255;")) << c.text;
        EXPECT_EQ(plain, c.plain);
    }
}

TEST(AolHtmlFormatTest, OnlyWebAndMailAddressesBecomeLinks) {
    std::string rtf;
    std::string plain;
    AppCore::ConvertAolHtml("<HTML>see <A HREF=\"http://example.org/a\">the site</A>!</HTML>", rtf,
                            plain);
    // A link closes the run before it and becomes an RTF field holding the address and the visible
    // text; the "!" after it starts a new run. The plain copy keeps only the visible text.
    EXPECT_THAT(rtf, HasSubstr("\\cf1\\f0\\fs20 see \\b0\\i0\\ulnone"
                               "{\\field{\\*\\fldinst { HYPERLINK \"http://example.org/a\" }}"
                               "{\\fldrslt {\\cs15\\ul\\cf2 the site}}}"
                               "\\cf1\\f0\\fs20 !\\b0\\i0\\ulnone}"));
    EXPECT_EQ(plain, "see the site!");

    // The first has no scheme and the second is neither web nor mail. The third starts like a web
    // address, but its quote and braces would end the field's address early and let the rest be
    // read as RTF. In each case the link's text stays.
    for (const char* address : {"CALL", "file:///etc/passwd", "http://x\" }}{\\\\evil"}) {
        AppCore::ConvertAolHtml(std::string("<HTML><A HREF='") + address + "'>x</A></HTML>", rtf,
                                plain);
        EXPECT_THAT(rtf, Not(HasSubstr("HYPERLINK"))) << address;
        EXPECT_EQ(plain, "x");
    }
}

TEST(ImNetworkTextTest, ChoosesTheConverterByNetwork) {
    struct Case {
        int32_t network;
        std::string text;
        bool kept;
        std::string rtf_start;
        std::string plain;
    };
    // Network 3 has no markup, so tags are shown as typed. Network 4 is read as HTML only when the
    // text starts with an html tag, closed or not, and is otherwise wrapped as plain text. An
    // unknown number such as 7 passes the text through unchanged to both results.
    const Case cases[] = {
        {1, "\x1b[1mx", true, "{\\rtf1\\ansi{\\fonttbl{\\f0", "x"},
        {2, "not mime", false, "", ""},
        {2, std::string(kMsnHeader) + "\r\nx", true, "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss", "x"},
        {3, "<b>x</b>", true, "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}}\r\n", "<b>x</b>"},
        {4, "<html><b>x</b>", true, "{\\rtf1\\ansi{\\fonttbl{\\f0", "x"},
        {4, "<b>x</b>", true, "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}}\r\n", "<b>x</b>"},
        {7, "as {is}", true, "as {is}", "as {is}"},
    };
    for (const Case& c : cases) {
        std::string rtf;
        std::string plain;
        EXPECT_EQ(AppCore::ConvertImNetworkText(c.network, c.text, rtf, plain), c.kept)
            << c.network << " " << c.text;
        // The results are compared only for messages that are kept. The start of the RTF alone
        // does not tell the Yahoo and AOL documents from the plain one, which begins the same way;
        // the plain copy does, as it would still hold the codes or tags.
        if (c.kept) {
            EXPECT_EQ(rtf.substr(0, c.rtf_start.size()), c.rtf_start) << c.network;
            EXPECT_EQ(plain, c.plain) << c.network;
        }
    }
}

}  // namespace
}  // namespace torvex
