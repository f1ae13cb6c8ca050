/*
 * Checks the rich text reader and writer against each other and against fixed documents. Styled
 * runs are written and read back, the written form is compared with exact text and passed to the
 * HTML converter, and hand-made documents show what the reader skips, decodes or limits. Read
 * serves documents that must be accepted, while ReadRtf is called directly for one that must be
 * refused. Results are compared as whole texts, as plain text, or run by run where the formats
 * matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/rtf_reader.h"
#include "im/rtf_to_html.h"
#include "im/rtf_writer.h"
#include "platform/bitmap.h"
#include "platform/rich_text.h"

namespace torvex {
namespace {

using platform::Bitmap;
using platform::CharFormat;
using platform::RichText;
using ::testing::HasSubstr;
using ::testing::StartsWith;

CharFormat Styled(bool bold, bool italic, bool underline, bool strike_out) {
    CharFormat format;
    format.bold = bold;
    format.italic = italic;
    format.underline = underline;
    format.strike_out = strike_out;
    return format;
}

// The size is in twentieths of a point: 280 is 14 points. RTF counts half points, so 200 is
// written as \fs20.
CharFormat Colored(uint32_t color, const std::string& face, int32_t size) {
    CharFormat format;
    format.color = color;
    format.auto_color = false;
    format.face = face;
    format.size = size;
    return format;
}

// One pixel off the centre differs from the fill, so a picture that comes back flipped or with its
// axes swapped does not compare equal.
std::shared_ptr<const Bitmap> Picture(uint32_t color) {
    Bitmap picture = Bitmap::Filled(19, 19, color);
    picture.Set(3, 4, 0x010203);
    return std::make_shared<Bitmap>(std::move(picture));
}

// A failed EXPECT does not stop the test: for a refused document the source is reported and
// whatever text holds is returned.
RichText Read(const std::string& rtf) {
    RichText text;
    EXPECT_TRUE(ReadRtf(rtf, text)) << rtf;
    return text;
}

TEST(RtfDocumentTest, WhatIsWrittenReadsBackEqual) {
    // The first text stays empty, so the round trip also covers a document without runs.
    std::vector<RichText> texts(7);
    // Braces and the backslash are RTF syntax and need escaping, and the line end and the tab have
    // control words of their own.
    texts[1] = RichText::Plain("one line\nand\ttwo {braces} \\ back");
    texts[2].AppendText("bold ", Styled(true, false, false, false));
    texts[2].AppendText("italic ", Styled(false, true, false, false));
    texts[2].AppendText("under ", Styled(false, false, true, false));
    texts[2].AppendText("struck ", Styled(false, false, false, true));
    texts[2].AppendText("all", Styled(true, true, true, true));
    texts[2].AppendText("red Courier 14 ", Colored(0xFF0000, "Courier New", 280));
    texts[2].AppendText("blue Times 8", Colored(0x0000FF, "Times New Roman", 160));
    texts[2].AppendText(" auto", {});
    // The characters are U+00E9, U+20AC, U+1F600 and U+4E2D. The first two exist in code page
    // 1252, the last does not, and U+1F600 needs two 16-bit units.
    texts[3] = RichText::Plain("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD");
    CharFormat link;
    link.link = "https://example.com/a?b=\xC3\xA9";
    texts[4].AppendText("see ", {});
    texts[4].AppendText("the ", link);
    // The address stays and only the style changes, so one link is spread over two runs.
    link.bold = true;
    texts[4].AppendText("site", link);
    texts[4].AppendText(" now", {});
    texts[5].AppendText("smile ", {});
    texts[5].AppendPicture(Picture(0xFFFF00), {});
    texts[5].AppendPicture(Picture(0x00FFFF), Styled(true, false, false, false));
    texts[5].AppendText(" twice", {});
    // By now link is bold and still has its address, so this text is a single picture that is
    // itself a link.
    texts[6].AppendPicture(Picture(0x808080), link);
    for (const RichText& text : texts) {
        const std::string rtf = WriteRtf(text);
        EXPECT_EQ(Read(rtf), text) << rtf;
    }
}

TEST(RtfDocumentTest, TheWrittenDocumentHasTheShapePeersAndTheConverterRead) {
    RichText text;
    text.AppendText("Hi", Colored(0xFF0000, "Arial", 200));
    text.AppendText(" there\n", Styled(true, false, false, false));
    text.AppendPicture(Picture(0xFFFF00), {});
    const std::string rtf = WriteRtf(text);
    // The empty first entry of the colour table is the automatic colour, so red becomes \cf1 and
    // the second run goes back to \cf0. Two blanks follow \b: the first ends the control word, the
    // second belongs to the text.
    EXPECT_THAT(rtf, StartsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0"
                                "\\fnil\\fcharset0 Arial;}}\r\n{\\colortbl ;\\red255\\green0"
                                "\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 Hi\\cf0\\b "
                                " there\\par\r\n"));
    // The object's size is in twips: 19 pixels at 96 to the inch are 19 * 15 = 285.
    EXPECT_THAT(rtf, HasSubstr("{\\object\\objemb\\objw285\\objh285{\\result{\\pict\\dibitmap0"
                               "\\picw19\\pich19"));
    // From the inside out, the four braces close the picture, the result, the object and the
    // document.
    EXPECT_EQ(rtf.substr(rtf.size() - 6), "}}}}\r\n");
    std::string html;
    RtfToHtmlString(rtf, html);
    EXPECT_THAT(html, HasSubstr("color = \"#ff0000\">Hi</font>"));
    EXPECT_THAT(html, HasSubstr("<b> there<br>"));
    // An empty text is still a document, with the default font.
    EXPECT_EQ(WriteRtf(RichText()),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 "
              "Arial;}}\r\n\\viewkind4\\uc1\\pard}\r\n");
}

TEST(RtfDocumentTest, PeersDocumentsAreReadAsData) {
    struct Case {
        const char* what;
        std::string rtf;
        std::string plain;
    };
    // 200 levels are more than the reader follows: the word inside is dropped, while the text on
    // both sides is kept.
    const std::string deep = std::string(200, '{') + "deep" + std::string(200, '}');
    const Case cases[] = {
        {"a rich edit's document",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
         "Arial;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\b"
         "\\f0\\fs20 Hi\\cf0\\b0  there\\par\r\n}\r\n",
         "Hi there\n"},
        {"unknown words", "{\\rtf1 a\\foo12 b\\*\\bar c\\objattph\\shpwr2 d}", "abcd"},
        {"skipped groups",
         "{\\rtf1{\\*\\generator Riched20;}{\\info{\\title secret}}{\\stylesheet{Normal;}}"
         "{\\*\\unknown hidden}x}",
         "x"},
        {"code page and Unicode", "{\\rtf1 \\'e9\\'80\\u8364?\\u-10179?\\u-8704?\\uc0\\u233 !}",
         "\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9!"},
        {"raw UTF-8 and stray bytes", "{\\rtf1 caf\xC3\xA9 \xE9}", "caf\xC3\xA9 \xC3\xA9"},
        {"symbols", "{\\rtf1 \\{\\}\\\\\\~\\tab\\line x\\emdash}", "{}\\\xC2\xA0\t\nx\xE2\x80\x94"},
        {"an object's result", "{\\rtf1 a{\\object\\objemb{\\*\\objdata 0102}{\\result :) }}b}",
         "a:) b"},
        {"binary data with braces", "{\\rtf1{\\pict\\wmetafile8\\bin4 }{\\}}x}", "x"},
        {"binary data beyond the end", "{\\rtf1 x{\\pict\\bin99999 ab", "x"},
        {"groups nested too deep", "{\\rtf1 a" + deep + "b}", "ab"},
        {"stray closing braces", "{\\rtf1 a}}}b}", "ab"},
        {"a picture too large", "{\\rtf1 a{\\pict\\dibitmap0 28000000000200000002000001001800}b}",
         "ab"},
    };
    // For binary data with braces, \bin4 takes the next four bytes as data, braces included, so
    // the brace after them closes the picture and x is body text. Where the count runs past the
    // end, the text already read is kept.
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.rtf).PlainText(), c.plain) << c.what;
    }
    RichText untouched = RichText::Plain("kept");
    // A document must begin with its opening brace. On refusal the target keeps what it held.
    EXPECT_FALSE(ReadRtf("hello {\\rtf1 x}", untouched));
    EXPECT_EQ(untouched.PlainText(), "kept");
}

TEST(RtfDocumentTest, OnlyWebAndMailFieldsBecomeLinks) {
    struct Case {
        const char* instruction;
        const char* link;
    };
    // The target survives for http, https and mailto. Another scheme, a file path or a field that
    // is no HYPERLINK gives an empty link, but the shown text stays in each case.
    const Case cases[] = {
        {"HYPERLINK \"http://example.com/\"", "http://example.com/"},
        {" HYPERLINK  \"mailto:a@b.c\" \\\\o \"tip\"", "mailto:a@b.c"},
        {"HYPERLINK https://x.org/", "https://x.org/"},
        {"HYPERLINK \"file:///etc/passwd\"", ""},
        {"HYPERLINK \"C:\\\\\\\\x.exe\"", ""},
        {"HYPERLINK \"javascript:alert(1)\"", ""},
        {"INCLUDEPICTURE \"http://example.com/x.png\"", ""},
    };
    for (const Case& c : cases) {
        const RichText text = Read(std::string("{\\rtf1{\\field{\\*\\fldinst{") + c.instruction +
                                   "}}{\\fldrslt{\\ul\\cf1 shown}}} after}");
        EXPECT_EQ(text.PlainText(), "shown after") << c.instruction;
        ASSERT_FALSE(text.Runs().empty());
        EXPECT_EQ(text.Runs().front().format.link, c.link) << c.instruction;
        // The run after the field must have no link, so the link ends with the field's group.
        EXPECT_EQ(text.Runs().back().format.link, "") << c.instruction;
    }
}

TEST(RtfDocumentTest, TablesGiveFacesColoursAndSizes) {
    // \f2 stands in the font table without a group of its own and still defines a face. This
    // colour table has no empty first entry, so \cf1 selects its second colour, 4, 5, 6.
    const RichText text = Read(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fnil An Extremely Long Face Name Of Forty Ch;}"
        "\\f2 Bare;}{\\colortbl\\red1\\green2\\blue3;\\red4\\green5\\blue6;}"
        "\\f1\\fs99999 a\\f2\\cf1\\fs15 b\\plain c\\b d}");
    ASSERT_EQ(text.Runs().size(), 4u);
    // The long name is cut to its first 30 characters, with no blank left at the end.
    EXPECT_EQ(text.Runs()[0].format.face, "An Extremely Long Face Name Of");
    // \fs99999 would be 99999 * 10 = 999990 twentieths of a point and is limited to 32760, while
    // \fs15 below gives 150.
    EXPECT_EQ(text.Runs()[0].format.size, 32760);
    EXPECT_EQ(text.Runs()[1].format.face, "Bare");
    EXPECT_EQ(text.Runs()[1].format.color, 0x040506u);
    EXPECT_EQ(text.Runs()[1].format.size, 150);
    // \plain: the default font at 12 points; colour 0 is the table's first, given here.
    EXPECT_EQ(text.Runs()[2].format.face, "Arial");
    EXPECT_EQ(text.Runs()[2].format.size, 240);
    EXPECT_EQ(text.Runs()[2].format.color, 0x010203u);
    EXPECT_FALSE(text.Runs()[2].format.auto_color);
    EXPECT_TRUE(text.Runs()[3].format.bold);
}

}  // namespace
}  // namespace torvex
