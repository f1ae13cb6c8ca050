/*
 * Pins down the position arithmetic of formatted text and the small image and UTF-8 helpers around
 * it. Positions count characters rather than bytes, and ranges are half open, so appending,
 * replacing, slicing, format queries and link search can share the same offsets. Formatting is
 * observed through runs, which split where a format changes and join again when neighbours become
 * equal. The bitmap cases follow pixels through encoding, decoding and transparent drawing, and
 * the final test drives an edit model whose content is read back as the same kind of text.
 */
#include "platform/rich_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/headless/model_rich_edit.h"
#include "platform/utf8.h"

namespace torvex::platform {
namespace {

using ::testing::ElementsAre;

CharFormat Bold() {
    CharFormat format;
    format.bold = true;
    return format;
}

std::shared_ptr<const Bitmap> Dot(uint32_t color) {
    return std::make_shared<Bitmap>(Bitmap::Filled(2, 2, color));
}

// The length of 9 is five letters, one for the CR LF pair, one for "w", one for the picture and
// one for "!". The two-byte é counts once, which is why range 1 to 3 returns three bytes.
TEST(RichTextTest, PositionsCountCharactersLineEndsAndPictures) {
    RichText text = RichText::Plain("h\xC3\xA9llo\r\nw");  // é, CR LF
    text.AppendPicture(Dot(0xFF0000), {});
    text.AppendText("!", Bold());
    EXPECT_EQ(text.Length(), 9);
    EXPECT_EQ(text.PlainText(), "h\xC3\xA9llo\nw" + std::string(RichText::kPictureText) + "!");
    EXPECT_EQ(text.TextRange(1, 3), "\xC3\xA9l");
    EXPECT_EQ(text.TextRange(7, 9), std::string(RichText::kPictureText) + "!");
    // Neighbouring text of one format is one run; a picture stands alone.
    EXPECT_EQ(text.Runs().size(), 3u);
    // Bytes that are no UTF-8 and control characters do not get in.
    EXPECT_EQ(RichText::Plain("a\xFF"
                              "b\x01")
                  .PlainText(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(RichTextTest, FormatOfARangeKeepsOnlyTheItemsEveryCharacterShares) {
    RichText text = RichText::Plain("plain");
    CharFormat big = Bold();
    big.size = 400;
    text.AppendText("BOLD", big);
    CharFormat format;
    // Half bold: the bold and size items are mixed, the face is not.
    const uint32_t same = text.FormatOf(3, 7, format);
    // Range 3 to 7 covers "in" and "BO". An item's bit stays in the returned mask only if those
    // four characters agree on it, so callers must test the mask before relying on the matching
    // field of the format.
    EXPECT_EQ(same & (kFormatBold | kFormatSize), 0u);
    EXPECT_NE(same & kFormatFace, 0u);
    EXPECT_EQ(text.FormatOf(5, 9, format), kFormatAll);
    EXPECT_TRUE(format.bold);
    // An empty range reports the format that text put there takes: the one before it.
    EXPECT_EQ(text.FormatOf(5, 5, format), kFormatAll);
    EXPECT_FALSE(format.bold);
    // FormatAt looks at the character before the position: 6 reads the "B" at index 5. Position 0
    // has no character before it and must still give a usable format, here one that is not bold.
    EXPECT_TRUE(text.FormatAt(6).bold);
    EXPECT_FALSE(text.FormatAt(0).bold);
}

TEST(RichTextTest, ApplyingAFormatChangesOnlyTheItemsOfTheMask) {
    RichText text = RichText::Plain("abcdef");
    CharFormat red;
    red.color = 0xFF0000;
    red.auto_color = false;
    red.bold = true;
    // The source format also has bold set, but the mask names colour alone, so "cd" must turn red
    // without turning bold. Splitting at 2 and 4 leaves the runs "ab", "cd" and "ef".
    text.ApplyFormat(2, 4, red, kFormatColor);
    ASSERT_EQ(text.Runs().size(), 3u);
    EXPECT_EQ(text.Runs()[1].text, "cd");
    EXPECT_FALSE(text.Runs()[1].format.auto_color);
    EXPECT_EQ(text.Runs()[1].format.color, 0xFF0000u);
    EXPECT_FALSE(text.Runs()[1].format.bold);
    // Back to the automatic colour, the runs join again.
    text.ApplyFormat(0, 6, CharFormat{}, kFormatColor);
    EXPECT_EQ(text.Runs().size(), 1u);
}

TEST(RichTextTest, ReplaceAndSliceKeepPicturesAndFormats) {
    RichText text = RichText::Plain("one two");
    RichText middle;
    middle.AppendPicture(Dot(0x00FF00), Bold());
    // Only the space at index 3 is replaced, by a picture that also counts as one position, so the
    // length stays 7. Slice 2 to 5 then cuts through both words and holds "e", the picture and
    // "t".
    text.Replace(3, 4, middle);
    EXPECT_EQ(text.Length(), 7);
    const RichText slice = text.Slice(2, 5);
    ASSERT_EQ(slice.Runs().size(), 3u);
    EXPECT_EQ(slice.Runs()[0].text, "e");
    ASSERT_TRUE(slice.Runs()[1].picture);
    EXPECT_EQ(slice.Runs()[1].picture->At(1, 1), 0x00FF00u);
    EXPECT_TRUE(slice.Runs()[1].format.bold);
    // Positions beyond the text are clamped.
    text.Replace(5, 99, RichText::Plain("!"));
    EXPECT_EQ(text.TextRange(0, 99), "one" + std::string(RichText::kPictureText) + "t!");
}

TEST(RichTextTest, WebAndMailAddressesAreFoundAtTheStartOfAWord) {
    struct Case {
        const char* text;
        std::vector<TextSpan> links;
    };
    const Case cases[] = {
        {"see http://example.com/a?b=1.", {{4, 28}}},
        {"HTTPS://X.ORG and mailto:a@b.c", {{0, 13}, {18, 30}}},
        {"(http://x.y)", {{1, 11}}},
        {"nohttp://x.y file:///etc/passwd ftp://x javascript:x", {}},
        {"http:// alone", {}},
        {"\xC3\xA9 http://x\xC3\xA9y z", {{2, 12}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindWebLinks(c.text), c.links) << c.text;
    }
}

TEST(RichTextTest, ALinkIsFoundWhereverItsTextIsSplit) {
    RichText text = RichText::Plain("go ");
    CharFormat link;
    link.link = "http://example.com/";
    text.AppendText("ex", link);
    link.bold = true;
    text.AppendText("ample", link);
    text.AppendText(" or http://other.org", {});
    // The link text lies in two runs, "ex" at 3 to 5 and "ample" at 5 to 10, because bold differs.
    // They must come back as one span since they carry the same address.
    const auto found = LinkAt(text, 5, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->span, (TextSpan{3, 10}));
    EXPECT_EQ(found->address, "http://example.com/");
    EXPECT_FALSE(LinkAt(text, 1, true));
    EXPECT_FALSE(LinkAt(text, 16, false));
    // The last argument decides whether addresses merely typed in the text count. With false,
    // position 16 gives nothing. With true, it gives the span 14 to 30 and an empty address, so a
    // caller has to take the target from the text itself.
    const auto typed = LinkAt(text, 16, true);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->span, (TextSpan{14, 30}));
    EXPECT_EQ(typed->address, "");
}

TEST(BitmapTest, DibsTravelBothWaysAndBadOnesAreRefused) {
    Bitmap picture = Bitmap::Filled(3, 2, 0x102030);
    picture.Set(2, 0, 0xFF00FF);
    picture.Set(0, 1, 0x0000FF);
    const std::vector<uint8_t> dib = EncodeDib(picture);
    // A row of three pixels at three bytes each is 9 bytes, padded to a multiple of four, so 12.
    // Two rows and the 40-byte header make 64.
    EXPECT_EQ(dib.size(), 40u + 2 * 12);
    EXPECT_EQ(DecodeDib(dib, 100), picture);
    EXPECT_FALSE(DecodeDib(dib, 5));  // more pixels than allowed
    EXPECT_FALSE(DecodeDib(std::vector<uint8_t>(dib.begin(), dib.end() - 1), 100));
    std::vector<uint8_t> compressed = dib;
    // Offset 16 is the low byte of the header's compression field, and any decoder change that
    // ignored it would read packed data as plain rows.
    compressed[16] = 1;
    EXPECT_FALSE(DecodeDib(compressed, 100));
    std::vector<uint8_t> huge = dib;
    huge[7] = 0x7F;  // width far beyond any side allowed
    // The pixel limit is lifted entirely here, so the refusal has to come from the check on the
    // sides and not from the pixel count.
    EXPECT_FALSE(DecodeDib(huge, ~std::size_t{0}));
    // A file: "BM", its header, then the same.
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    // The file header is 14 bytes, and its offset field of 54 is those 14 plus the 40 of the
    // bitmap header, which is where the rows begin.
    file.insert(file.end(), dib.begin(), dib.end());
    EXPECT_EQ(DecodeBmpFile(file, 100), picture);
    file[10] = 200;  // rows beyond the file
    EXPECT_FALSE(DecodeBmpFile(file, 100));
}

TEST(BitmapTest, DrawingLeavesTheTransparentColourOut) {
    Bitmap strip = Bitmap::Filled(4, 2, 0xFF00FF);
    strip.Set(3, 1, 0x123456);
    Bitmap target = Bitmap::Filled(2, 2, 0xFFFFFF);
    // The copy starts at column 2 of the strip, so its pixel at (3, 1) lands at (1, 1), the last
    // of the target. The other three match the key colour and leave white in place.
    DrawTransparent(target, 0, 0, strip, 2, 0, 2, 2, 0xFF00FF);
    EXPECT_EQ(target.pixels, (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x123456}));
}

TEST(Utf8Test, InvalidBytesCountAsOneReplacementCharacterEach) {
    EXPECT_EQ(Utf8Length("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    // Seven bytes give seven replacements: two, three and two. A broken sequence is not collapsed
    // into a single character.
    EXPECT_EQ(Utf8Length("\xC0\xAF\xED\xA0\x80\xE2\x82"), 7u);  // overlong, surrogate, cut short
    // The offset is in bytes: two characters take 1 + 2 bytes. A count past the end yields the
    // size of the string.
    EXPECT_EQ(Utf8Offset("a\xC3\xA9z", 2), 3u);
    EXPECT_EQ(Utf8Offset("ab", 5), 2u);
}

TEST(ModelRichEditTest, TypedTextTakesTheTypingFormatAndStopsAtTheLimit) {
    ModelRichEdit edit;
    edit.SetTextLimit(6);
    edit.Type("ab");
    edit.SetSelectionFormat(Bold(), kFormatBold);  // empty selection: what is typed next
    edit.Type("cd");
    // Four characters are already in, so a limit of 6 lets "ef" through and drops "gh" rather than
    // refusing the whole input.
    edit.Type("efgh");
    EXPECT_EQ(edit.Content().PlainText(), "abcdef");
    EXPECT_FALSE(edit.Content().FormatAt(2).bold);
    EXPECT_TRUE(edit.Content().FormatAt(4).bold);
    EXPECT_TRUE(edit.Content().FormatAt(6).bold);
    edit.SetReadOnly(true);
    edit.SetSelection(0, -1);
    edit.Type("x");
    EXPECT_EQ(edit.Content().PlainText(), "abcdef");
    // Text after a link does not join it.
    ModelRichEdit links;
    CharFormat link;
    link.link = "http://a.b/";
    links.ReplaceSelection(RichText::Plain("here", link));
    links.Type("!");
    EXPECT_EQ(links.Content().FormatAt(5).link, "");
}

}  // namespace
}  // namespace torvex::platform
