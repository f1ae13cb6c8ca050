/*
 * Writes rich text as one RTF string in two passes over its runs: the first numbers the faces and
 * colours, the second writes the text. The tables must come first, since words in the text refer
 * to fonts and colours by those numbers. FormatWords compares a run with state_ and queues just
 * the words that differ; Out then puts the queue ahead of the next piece of text. A link's runs
 * share one field group, and state_ goes back to its earlier value when that group closes.
 */
#include "im/rtf_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "platform/utf8.h"

namespace torvex {
namespace {

using platform::CharFormat;
using platform::RichRun;

// A picture's twips per pixel at 96 pixels to the inch.
constexpr int kTwipsPerPixel = 15;
constexpr std::size_t kHexLine = 128;

// The formatting words in force, as the reader of the document sees them.
struct WrittenState {
    // Font and size start unknown, so the first run writes both words, even for font 0.
    std::optional<std::size_t> font;
    std::optional<int32_t> half_points;
    std::size_t color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
};

class Writer {
public:
    explicit Writer(const platform::RichText& text) : text_(text) {}

    std::string Write();

private:
    std::size_t FontNumber(const std::string& face);
    std::size_t ColorNumber(const CharFormat& format) const;
    void Tables();
    // The words that change the state to the format.
    void FormatWords(const CharFormat& format);
    void Text(const std::string& text);
    void Picture(const platform::Bitmap& picture);
    void Word(const std::string& word) { pending_ += word; }
    void Out(std::string_view text);

    // Held by reference, so the rich text must outlive the writer.
    const platform::RichText& text_;
    std::vector<std::string> faces_;
    std::vector<uint32_t> colors_;
    std::string rtf_;
    std::string pending_;  // formatting words not yet written
    WrittenState state_;
};

std::string Writer::Write() {
    Tables();
    rtf_ += "\\viewkind4\\uc1\\pard";
    const auto& runs = text_.Runs();
    for (std::size_t i = 0; i < runs.size();) {
        const RichRun& run = runs[i];
        if (!IsChatLinkAddress(run.format.link)) {
            FormatWords(run.format);
            if (run.picture) {
                Picture(*run.picture);
            } else {
                Text(run.text);
            }
            ++i;
            continue;
        }
        // A link's runs become one field; the words inside end with its group.
        Out("{\\field{\\*\\fldinst{HYPERLINK \"" + run.format.link + "\"}}{\\fldrslt{");
        const WrittenState outside = state_;
        for (; i < runs.size() && runs[i].format.link == run.format.link; ++i) {
            FormatWords(runs[i].format);
            if (runs[i].picture) {
                Picture(*runs[i].picture);
            } else {
                Text(runs[i].text);
            }
        }
        pending_.clear();
        Out("}}}");
        // The closing brace has undone the field's words. After a bold link in plain text, state_
        // says plain again and no \b0 is written.
        state_ = outside;
    }
    pending_.clear();
    Out("}\r\n");
    return rtf_;
}

// Adds a face it does not know. Tables puts in the faces of all runs this way before the font
// table is written, so later calls from FormatWords find theirs.
std::size_t Writer::FontNumber(const std::string& face) {
    auto found = std::find(faces_.begin(), faces_.end(), face);
    if (found != faces_.end()) {
        return static_cast<std::size_t>(found - faces_.begin());
    }
    faces_.push_back(face);
    return faces_.size() - 1;
}

// Number 0 is the automatic colour, so colors_[0] has number 1. Tables has already entered each
// run's own colour, which the search relies on: a missing one would get a number past the table's
// end.
std::size_t Writer::ColorNumber(const CharFormat& format) const {
    if (format.auto_color) {
        return 0;
    }
    auto found = std::find(colors_.begin(), colors_.end(), format.color);
    return static_cast<std::size_t>(found - colors_.begin()) + 1;
}

void Writer::Tables() {
    for (const RichRun& run : text_.Runs()) {
        FontNumber(RtfFaceName(run.format.face));
        if (!run.format.auto_color &&
            std::find(colors_.begin(), colors_.end(), run.format.color) == colors_.end()) {
            colors_.push_back(run.format.color);
        }
    }
    // Without runs there is still one font, for \deff0 to name.
    if (faces_.empty()) {
        faces_.push_back(CharFormat{}.face);
    }
    rtf_ = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl";
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        rtf_ += Format("{\\f%zu\\fnil\\fcharset0 ", i) + faces_[i] + ";}";
    }
    rtf_ += "}\r\n";
    if (!colors_.empty()) {
        rtf_ += "{\\colortbl ;";
        for (uint32_t color : colors_) {
            // Red sits above green and blue: 0xFF8000 gives \red255\green128\blue0.
            rtf_ +=
                Format("\\red%u\\green%u\\blue%u;", color >> 16, (color >> 8) & 0xFF, color & 0xFF);
        }
        rtf_ += "}\r\n";
    }
}

void Writer::FormatWords(const CharFormat& format) {
    const std::size_t font = FontNumber(RtfFaceName(format.face));
    // \fs counts half points: a size of 200 gives \fs20, which is 10 points. Sizes under 10 would
    // give 0 and are raised to 1.
    const int32_t half_points = std::max(format.size / 10, 1);
    const std::size_t color = ColorNumber(format);
    if (state_.color != color) {
        Word(Format("\\cf%zu", color));
    }
    const auto toggle = [&](bool& written, bool wanted, const char* on, const char* off) {
        if (written != wanted) {
            Word(wanted ? on : off);
            written = wanted;
        }
    };
    toggle(state_.bold, format.bold, "\\b", "\\b0");
    toggle(state_.italic, format.italic, "\\i", "\\i0");
    toggle(state_.underline, format.underline, "\\ul", "\\ulnone");
    toggle(state_.strike_out, format.strike_out, "\\strike", "\\strike0");
    if (state_.font != font) {
        Word(Format("\\f%zu", font));
    }
    if (state_.half_points != half_points) {
        Word(Format("\\fs%d", half_points));
    }
    state_.font = font;
    state_.half_points = half_points;
    state_.color = color;
}

// Characters below 0x20 other than line feed and tab, and 0x7F, match no branch and are left out.
void Writer::Text(const std::string& text) {
    std::string written;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = platform::DecodeUtf8(text, pos);
        if (c == '\\' || c == '{' || c == '}') {
            written += '\\';
            written += static_cast<char>(c);
        } else if (c == '\n') {
            written += "\\par\r\n";
        } else if (c == '\t') {
            written += "\\tab ";
        } else if (c >= 0x20 && c < 0x7F) {
            written += static_cast<char>(c);
        } else if (c > 0xFFFF) {
            const char32_t value = c - 0x10000;
            written += Format("\\u%d?\\u%d?", static_cast<int16_t>(0xD800 + (value >> 10)),
                              static_cast<int16_t>(0xDC00 + (value & 0x3FF)));
        } else if (c >= 0x80) {
            written += Format("\\u%d?", static_cast<int16_t>(c));
        }
    }
    Out(written);
}

void Writer::Picture(const platform::Bitmap& picture) {
    const int width = picture.width;
    const int height = picture.height;
    std::string hex;
    for (uint8_t byte : platform::EncodeDib(picture)) {
        // A full line with its CR LF takes 130 characters, so breaks fall at sizes 128, 258 and so
        // on, and none follows the last digits.
        if (hex.size() % (kHexLine + 2) == kHexLine) {
            hex += "\r\n";
        }
        hex += Format("%02x", byte);
    }
    Out(Format("{\\object\\objemb\\objw%d\\objh%d{\\result{\\pict\\dibitmap0\\picw%d\\pich%d"
               "\\picwgoal%d\\pichgoal%d\r\n",
               width * kTwipsPerPixel, height * kTwipsPerPixel, width, height,
               width * kTwipsPerPixel, height * kTwipsPerPixel) +
        hex + "}}}");
}

// Pending words go first, with the blank that ends the last of them before text.
void Writer::Out(std::string_view text) {
    if (!pending_.empty()) {
        rtf_ += pending_;
        // The blank keeps \b before "old" from reading as \bold. A reader drops it, so a blank
        // that starts the text itself survives behind it.
        if (!text.empty() && text.front() != '\\' && text.front() != '{') {
            rtf_ += ' ';
        }
        pending_.clear();
    }
    rtf_ += text;
}

}  // namespace

std::string WriteRtf(const platform::RichText& text) {
    return Writer(text).Write();
}

}  // namespace torvex
