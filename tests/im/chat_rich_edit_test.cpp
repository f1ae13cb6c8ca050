/*
 * Drives a ChatRichEdit on the headless toolkit and checks what it holds, reports and hands on.
 * Content goes in as RTF or plain text; the tests read it back through StreamOut, the selection
 * queries or the control's own runs. Clicks and keys are played on the model control, and their
 * effects show up in the toolkit's recorders for opened links and message boxes. A second group
 * feeds RtfStreamBuffer by hand, chunk by chunk, in both directions.
 */
#include "im/chat_rich_edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "im/rtf_reader.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using platform::LinkMouse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ChatRichEditTest : public ::testing::Test {
protected:
    // The headless toolkit makes the control a ModelRichEdit, which adds the calls that play
    // typing, mouse and keys. The cast is unchecked, so it holds only with that toolkit.
    platform::ModelRichEdit& Model() {
        return static_cast<platform::ModelRichEdit&>(chat.Control());
    }

    platform::HeadlessUiToolkit toolkit;
    // Declared after toolkit, which its constructor takes.
    ChatRichEdit chat{toolkit, 65535};
};

TEST_F(ChatRichEditTest, ContentIsReadAsRtfOnlyWhenItIsADocumentLongerThanItsMark) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // The bare five-character mark stays visible as text. One character more, even in "{\rtfx}",
    // makes it a document, and that one has nothing to show. The mark counts only at the very
    // start, as the fourth case shows.
    const Case cases[] = {
        {"{\\rtf", "{\\rtf"},
        {"{\\rtf1 \\b hi}", "hi"},
        {"{\\rtfx}", ""},
        {"plain {\\rtf1 x}", "plain {\\rtf1 x}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        chat.SetContent(c.text);
        std::string out;
        chat.StreamOut(out, false);
        EXPECT_EQ(out, c.shown) << c.text;
    }
    chat.SetContent("{\\rtf1 \\b hi}");
    EXPECT_EQ(chat.IsSelectionBold(), 1);
    // Appended text is RTF on the same terms.
    chat.AppendText("{\\rtf1 \\i there}");
    // The mark is not at the front here, so this goes in as text. FormatAt(n) looks at the
    // character that ends at n: 7 is the last letter of "hithere", 16 the last of these nine
    // characters.
    chat.AppendText(" and{\\rtf");
    std::string out;
    chat.StreamOut(out, false);
    EXPECT_EQ(out, "hithere and{\\rtf");
    EXPECT_TRUE(chat.Control().Content().FormatAt(7).italic);
    EXPECT_TRUE(chat.Control().Content().FormatAt(16).italic);  // takes the format before it
}

TEST_F(ChatRichEditTest, SelectionQueriesReportMixedFormats) {
    // The space after a control word belongs to the word, so only the second of two is text. The
    // content is "plain bold big all", 18 characters, with "bold" at 6 to 10 and "all" at 15 to
    // 18.
    chat.SetContent("{\\rtf1 plain \\b bold\\b0  \\fs40 big\\i\\ul\\strike  all}");
    struct Case {
        int32_t first;
        int32_t last;
        // For this and the next three: 1 when the whole selection has the effect, 0 when none of
        // it has, -1 when it is mixed. A mixed size reads 0; otherwise it is in points, so \fs40,
        // in half points, reads 20.
        int bold;
        int italic;
        int underlined;
        int struck;
        int32_t size;
    };
    const Case cases[] = {
        {0, 5, 0, 0, 0, 0, 12},    // "plain"
        {6, 10, 1, 0, 0, 0, 12},   // "bold"
        {3, 8, -1, 0, 0, 0, 12},   // half bold
        {8, 14, -1, 0, 0, 0, 0},   // mixed sizes
        {15, 18, 0, 1, 1, 1, 20},  // "all"
        {12, 18, 0, -1, -1, -1, 20},
    };
    for (const Case& c : cases) {
        chat.Control().SetSelection(c.first, c.last);
        EXPECT_EQ(chat.IsSelectionBold(), c.bold) << c.first;
        EXPECT_EQ(chat.IsSelectionItalic(), c.italic) << c.first;
        EXPECT_EQ(chat.IsSelectionUnderlined(), c.underlined) << c.first;
        EXPECT_EQ(chat.IsSelectionStruckOut(), c.struck) << c.first;
        EXPECT_EQ(chat.GetSelectionFontSize(), c.size) << c.first;
    }
}

TEST_F(ChatRichEditTest, SettersChangeOneItemOfTheSelection) {
    chat.SetContent("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Times;}}\\f0 ab\\f1 cd}");
    chat.Control().SetSelection(0, 4);
    // The selection spans "ab" in Arial and "cd" in Times, and without one common face the name is
    // empty.
    EXPECT_EQ(chat.GetSelectionFontName(), "");
    const std::string forty = "Forty Characters Make A Face Name Too Lo";
    ASSERT_EQ(forty.size(), 40u);
    chat.SetSelectionFontName(forty);
    EXPECT_EQ(chat.GetSelectionFontName(), forty.substr(0, 31));
    chat.SetSelectionFontSize(14);
    EXPECT_EQ(chat.GetSelectionFontSize(), 14);
    // The control keeps sizes in twentieths of a point: 14 * 20 = 280.
    EXPECT_EQ(chat.Control().Content().FormatAt(1).size, 280);
    // A colour takes the text off the automatic colour.
    chat.Control().SetSelection(1, 2);
    chat.SetSelectionColor(0x336699);
    // The character between 1 and 2, the one just coloured; FormatAt(1) below is its neighbour,
    // which must stay as it was.
    const platform::CharFormat colored = chat.Control().Content().FormatAt(2);
    EXPECT_FALSE(colored.auto_color);
    EXPECT_EQ(colored.color, 0x336699u);
    EXPECT_TRUE(chat.Control().Content().FormatAt(1).auto_color);
    // With nothing selected the setters shape what is typed next.
    chat.Control().SetSelection(4, 4);
    chat.SetSelectionFontSize(20);
    Model().Type("e");
    EXPECT_EQ(chat.Control().Content().FormatAt(5).size, 400);
    EXPECT_EQ(chat.Control().Content().FormatAt(4).size, 280);
}

TEST_F(ChatRichEditTest, OnlyALeftPressOnAWebOrMailLinkOpensIt) {
    chat.Control().SetAutoLinks(true);
    chat.SetContent(
        "{\\rtf1 see http://example.com/x and {\\field{\\*\\fldinst{HYPERLINK "
        "\"mailto:bob@example.com\"}}{\\fldrslt{mail}}} or file:///etc/passwd}");
    struct Case {
        int32_t pos;
        LinkMouse mouse;
    };
    // None of these may open anything: three mouse events on the web link that are not a left
    // press, then left presses on plain text at 0 and on the file address at 40.
    for (const Case& c :
         {Case{6, LinkMouse::kRightDown}, Case{6, LinkMouse::kMove}, Case{6, LinkMouse::kLeftUp},
          Case{0, LinkMouse::kLeftDown}, Case{40, LinkMouse::kLeftDown}}) {
        Model().MouseOverCharacter(c.pos, c.mouse);
    }
    EXPECT_THAT(toolkit.opener.opened, IsEmpty());
    Model().MouseOverCharacter(6, LinkMouse::kLeftDown);
    Model().MouseOverCharacter(32, LinkMouse::kLeftDown);
    EXPECT_THAT(toolkit.opener.opened,
                ElementsAre("http://example.com/x", "mailto:bob@example.com"));
    // Without automatic links a typed address is plain text.
    chat.Control().SetAutoLinks(false);
    Model().MouseOverCharacter(6, LinkMouse::kLeftDown);
    EXPECT_EQ(toolkit.opener.opened.size(), 2u);
}

TEST_F(ChatRichEditTest, TheListenerHearsKeysClicksAndLinks) {
    struct Heard : platform::RichEdit::Listener {
        void OnLink(const platform::LinkEvent& event) override { links.push_back(event.span); }
        // PressKey hands this answer back, which is how the test sees that Enter is taken and the
        // left arrow is not.
        bool OnKeyDown(platform::EditKey key) override { return key == platform::EditKey::kEnter; }
        void OnRightButtonDown() override { ++right; }
        std::vector<platform::TextSpan> links;
        int right = 0;
    } heard;
    chat.SetListener(&heard);
    chat.Control().SetAutoLinks(true);
    chat.SetContent("http://a.b/");
    Model().MouseOverCharacter(2, LinkMouse::kLeftDown);
    Model().PressRightButton();
    EXPECT_TRUE(Model().PressKey(platform::EditKey::kEnter));
    EXPECT_FALSE(Model().PressKey(platform::EditKey::kLeft));
    // The span covers the 11 characters of the address. Having a listener does not stop the link
    // from being opened as well.
    EXPECT_THAT(heard.links, ElementsAre(platform::TextSpan{0, 11}));
    EXPECT_EQ(heard.right, 1);
    EXPECT_THAT(toolkit.opener.opened, ElementsAre("http://a.b/"));
}

TEST_F(ChatRichEditTest, TwoPicturesAreBothKeptAndStreamedOutAsObjects) {
    chat.SetContent("hello ");
    chat.Control().SetSelection(6, 6);
    chat.InsertBitmap(platform::Bitmap::Filled(19, 19, 0xFFFF00));
    // Goes in behind the first picture, since inserting leaves the caret after what was inserted.
    // A picture counts as one character, so the length becomes 6 + 2 = 8.
    chat.InsertBitmap(platform::Bitmap::Filled(19, 19, 0x00FFFF));
    const platform::RichText content = chat.Control().Content();
    ASSERT_EQ(content.Length(), 8);
    ASSERT_TRUE(content.Runs()[1].picture);
    ASSERT_TRUE(content.Runs()[2].picture);
    EXPECT_EQ(content.Runs()[1].picture->At(0, 0), 0xFFFF00u);
    EXPECT_EQ(content.Runs()[2].picture->At(0, 0), 0x00FFFFu);

    RtfStreamBuffer out;
    chat.StreamOut(out, false);
    EXPECT_TRUE(out.object_seen);
    platform::RichText again;
    ASSERT_TRUE(ReadRtf(out.data, again));
    EXPECT_EQ(again, content);

    // What a window streams in at the caret.
    ChatRichEdit transcript(toolkit, 65535);
    transcript.SetContent("before ");
    transcript.Control().SetSelection(7, 7);
    // Turns the same buffer round, from collecting to supplying. The 8 characters it holds join
    // the 7 of "before " to make 15, and reading drains the data.
    out.outbound = false;
    transcript.StreamIn(out, true);
    EXPECT_EQ(transcript.Control().Content().Length(), 15);
    EXPECT_TRUE(out.data.empty());
}

TEST(RtfStreamBufferTest, TheObjectFlagIsSetByObjectsAloneAlsoAcrossChunks) {
    struct Case {
        std::vector<std::string> chunks;
        bool seen;
    };
    // A longer word such as \objects must not count, while \object must be found wherever the
    // chunks split it, even when its backslash arrives alone.
    const Case cases[] = {
        {{"{\\rtf1 plain text", " and \\objects}"}, false},
        {{"{\\rtf1 {\\object\\objemb}"}, true},
        {{"{\\rtf1 {\\obj", "ect}"}, true},
        {{"{\\rtf1 {", "\\", "o", "bject}"}, true},
    };
    for (const Case& c : cases) {
        RtfStreamBuffer buffer;
        buffer.outbound = true;
        std::string all;
        // A copy, because Callback takes a writable buffer: inbound it fills the same argument.
        for (std::string chunk : c.chunks) {
            EXPECT_EQ(buffer.Callback(chunk.data(), chunk.size()), chunk.size());
            all += chunk;
        }
        EXPECT_EQ(buffer.object_seen, c.seen) << all;
        EXPECT_EQ(buffer.data, all);
    }
    // Inbound: at most the count asked, from the front.
    RtfStreamBuffer in;
    // Six bytes read four at a time come as 4, then 2, then 0, which marks the end.
    in.data = "abcdef";
    char chunk[4];
    EXPECT_EQ(in.Callback(chunk, 4), 4u);
    EXPECT_EQ(std::string(chunk, 4), "abcd");
    EXPECT_EQ(in.Callback(chunk, 4), 2u);
    EXPECT_EQ(in.Callback(chunk, 4), 0u);
}

TEST_F(ChatRichEditTest, AnEmptyControlStreamsOutNothingAsPlainText) {
    // The old value shows that StreamOut replaces the string instead of adding to it. As RTF even
    // an empty control gives a complete document.
    std::string out = "old";
    chat.StreamOut(out, false);
    EXPECT_EQ(out, "");
    chat.StreamOut(out, true);
    EXPECT_THAT(out, HasSubstr("\\pard}"));
}

TEST_F(ChatRichEditTest, SavingWritesTheFileOrSaysItCouldNot) {
    testing::TempFolder folder;
    chat.SetContent("{\\rtf1 \\b saved}");
    const std::string path = (folder.Path() / "chat.rtf").string();
    {
        std::ofstream old(path);
        // Far longer than the new document, so a save that did not truncate the file would leave a
        // tail of x behind and fail the comparison.
        old << std::string(10000, 'x');
    }
    chat.SaveToFile(path, true);
    std::ifstream file(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    std::string expected;
    chat.StreamOut(expected, true);
    EXPECT_EQ(written, expected);
    EXPECT_THAT(toolkit.message_box.shown, IsEmpty());

    // The folder "missing" does not exist, so the file cannot be created and the user is told in
    // an error box.
    chat.SaveToFile((folder.Path() / "missing" / "chat.rtf").string(), false);
    ASSERT_EQ(toolkit.message_box.shown.size(), 1u);
    EXPECT_EQ(toolkit.message_box.shown[0].text, "Failed To Save Conversation");
    EXPECT_EQ(toolkit.message_box.shown[0].caption, "torvex");
    EXPECT_EQ(toolkit.message_box.shown[0].icon, platform::MessageIcon::kError);
}

TEST_F(ChatRichEditTest, TextRangesCountCharacters) {
    chat.SetContent("caf\xC3\xA9 au lait");
    std::string out;
    // Positions count characters, not bytes: 2 to 6 is "f", "é", a space and "a", four characters
    // in five bytes. A range that runs backwards gives 0 and empties the output.
    EXPECT_EQ(chat.GetTextRange(2, 6, out), 4);
    EXPECT_EQ(out, "f\xC3\xA9 a");
    EXPECT_EQ(chat.GetTextRange(5, 2, out), 0);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace torvex
