#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"

namespace torvex::platform {

// Which items of a character format an operation reads or writes.
inline constexpr uint32_t kFormatBold = 0x1;
inline constexpr uint32_t kFormatItalic = 0x2;
inline constexpr uint32_t kFormatUnderline = 0x4;
inline constexpr uint32_t kFormatStrikeOut = 0x8;
inline constexpr uint32_t kFormatLink = 0x20;
inline constexpr uint32_t kFormatFace = 0x20000000;
inline constexpr uint32_t kFormatColor = 0x40000000;
inline constexpr uint32_t kFormatSize = 0x80000000;
inline constexpr uint32_t kFormatAll = kFormatBold | kFormatItalic | kFormatUnderline |
                                       kFormatStrikeOut | kFormatLink | kFormatFace | kFormatColor |
                                       kFormatSize;

// How one character looks. The colour item is the pair of color and auto_color.
struct CharFormat {
    std::string face = "Arial";
    int32_t size = 200;  // twentieths of a point
    uint32_t color = 0;  // 0xRRGGBB; not used while auto_color is set
    bool auto_color = true;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    // The address of a link that a document made (a hyperlink field); empty for other text.
    std::string link;

    bool operator==(const CharFormat&) const = default;
};

// The items in which a and b agree.
uint32_t SameItems(const CharFormat& a, const CharFormat& b);
// target with the items of mask taken from source.
void CopyItems(CharFormat& target, const CharFormat& source, uint32_t mask);

// One piece of rich text: text in one format, or one picture, which counts as one character.
struct RichRun {
    CharFormat format;
    std::string text;                       // UTF-8; empty for a picture
    std::shared_ptr<const Bitmap> picture;  // set for a picture

    bool operator==(const RichRun& other) const;
};

// A stretch of characters [first, last).
struct TextSpan {
    int32_t first = 0;
    int32_t last = 0;

    bool operator==(const TextSpan&) const = default;
};

// Text with character formats and inline pictures, the content of a text control. Positions
// count characters: a UTF-8 character, a line end ("\n") and a picture are one each. Runs are
// kept merged: no empty text run, no two neighbouring text runs of one format.
class RichText {
public:
    // The plain text of a picture, so that positions in the plain text are positions here.
    static constexpr std::string_view kPictureText = "\xEF\xBF\xBC";  // U+FFFC

    RichText() = default;
    // Plain text in one format; see AppendText.
    static RichText Plain(std::string_view text, const CharFormat& format = {});

    const std::vector<RichRun>& Runs() const { return runs_; }
    int32_t Length() const;
    bool Empty() const { return runs_.empty(); }

    // The text, each picture as kPictureText.
    std::string PlainText() const;
    std::string TextRange(int32_t first, int32_t last) const;
    RichText Slice(int32_t first, int32_t last) const;

    // Line ends become "\n" (CR LF and a lone CR too), bytes that are no UTF-8 become U+FFFD,
    // and other control characters are left out.
    void AppendText(std::string_view text, const CharFormat& format);
    void AppendPicture(std::shared_ptr<const Bitmap> picture, const CharFormat& format);
    void Append(const RichText& more);

    // Replaces [first, last) by the text; positions are clamped to the content.
    void Replace(int32_t first, int32_t last, const RichText& with);

    // The format that text put at pos takes: that of the character before it, at 0 that of the
    // first character, and the default format in empty text.
    CharFormat FormatAt(int32_t pos) const;
    // The format of the range's first character; the result holds the items that every
    // character of the range shares. An empty range reports FormatAt(first) with every item.
    uint32_t FormatOf(int32_t first, int32_t last, CharFormat& format) const;
    // Sets the items of mask on every character of [first, last).
    void ApplyFormat(int32_t first, int32_t last, const CharFormat& format, uint32_t mask);

    bool operator==(const RichText&) const = default;

private:
    // Adds the run at the end, joining it to the last one when both are text of one format.
    void AppendRun(RichRun run);
    void Clamp(int32_t& first, int32_t& last) const;

    std::vector<RichRun> runs_;
};

// A link found at a position: its characters and its address.
struct FoundLink {
    TextSpan span;
    std::string address;  // empty for an address found in the text
};

// The link that holds the character at pos: a stretch of one link format, or (with
// find_addresses) an address that FindWebLinks finds in the text. None elsewhere.
std::optional<FoundLink> LinkAt(const RichText& text, int32_t pos, bool find_addresses);

// The web and mail addresses in a text (http://, https://, mailto:, any case, at the start of a
// word), each up to the next blank, line end, picture or quote, without the punctuation that
// ends a sentence. Positions count characters.
std::vector<TextSpan> FindWebLinks(std::string_view text);

}  // namespace torvex::platform
