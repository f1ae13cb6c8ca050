#include <array>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "im/im_text_formats.h"
#include "im/rtf_run_document.h"

namespace torvex {
namespace {

// FONT SIZE 1 to 7 in points; other sizes give 10 points.
constexpr std::array<int32_t, 7> kFontSizePoints = {10, 12, 14, 16, 18, 20, 24};

// The entities a message's text may carry, with the characters they stand for.
struct Entity {
    std::string_view name;
    char character;
};
constexpr std::array<Entity, 6> kEntities = {{{"&lt;", '<'},
                                              {"&gt;", '>'},
                                              {"&amp;", '&'},
                                              {"&quot;", '"'},
                                              {"&apos;", '\''},
                                              {"&nbsp;", ' '}}};

// Reads the HTML once: text between tags forms runs with the attributes the tags set, the text
// of an A tag becomes one link.
class AolHtmlReader {
public:
    void Read(std::string_view text) {
        // The next ">" at or behind the position, looked for again only once it lies behind.
        size_t close = text.find('>');
        for (size_t pos = 0; pos < text.size();) {
            if (close != std::string_view::npos && close < pos) {
                close = text.find('>', pos);
            }
            if (text[pos] == '<' && close != std::string_view::npos) {
                EndRun();
                ReadTag(text.substr(pos + 1, close - pos - 1));
                pos = close + 1;
            } else {
                pos += ReadCharacter(text.substr(pos));
            }
        }
        EndRun();
        EndLink();
    }

    const RtfRunDocument& Document() const { return document_; }

private:
    // Adds the character or entity at the start of text to the run; returns its length.
    size_t ReadCharacter(std::string_view text) {
        for (const Entity& entity : kEntities) {
            if (text[0] == '&' &&
                StartsWithNoCase(text.substr(0, entity.name.size()), entity.name)) {
                run_ += entity.character;
                return entity.name.size();
            }
        }
        run_ += text[0];
        return 1;
    }

    void EndRun() {
        if (link_) {
            link_text_ += run_;
        } else {
            document_.AddRun(style_, run_);
        }
        run_.clear();
    }

    void EndLink() {
        if (link_) {
            document_.AddLink(style_, address_, link_text_);
            link_ = false;
            link_text_.clear();
        }
    }

    // Unknown tags, and STRIKE, which the chat RTF does not show, are dropped.
    void ReadTag(std::string_view tag) {
        const std::string name = TagName(tag);
        if (name == "FONT") {
            fonts_.push_back(style_);
            ReadFont(tag);
        } else if (name == "/FONT") {
            if (!fonts_.empty()) {
                style_ = fonts_.back();
                fonts_.pop_back();
            }
        } else if (name == "B" || name == "/B") {
            style_.bold = name == "B";
        } else if (name == "I" || name == "/I") {
            style_.italic = name == "I";
        } else if (name == "U" || name == "/U") {
            style_.underline = name == "U";
        } else if (name == "A") {
            EndLink();
            if (auto address = TagAttribute(tag, "HREF")) {
                link_ = true;
                address_ = *address;
            }
        } else if (name == "/A") {
            EndLink();
        }
    }

    void ReadFont(std::string_view tag) {
        if (auto face = TagAttribute(tag, "FACE")) {
            style_.face = *face;
        }
        if (auto size = TagAttribute(tag, "SIZE")) {
            int32_t number = ParseDecimal(*size);
            bool listed = number >= 1 && number <= static_cast<int32_t>(kFontSizePoints.size());
            style_.size = (listed ? kFontSizePoints[number - 1] : 10) * 2;
        }
        if (auto color = TagAttribute(tag, "COLOR"); color && StartsWith(*color, "#")) {
            style_.color = ParseRgbHex(std::string_view(*color).substr(1)).value_or(style_.color);
        }
    }

    TextRunStyle style_;
    std::vector<TextRunStyle> fonts_;  // the attributes before each FONT not yet ended
    std::string run_;
    bool link_ = false;
    std::string address_;
    std::string link_text_;
    RtfRunDocument document_;
};

}  // namespace

void AolHtmlToChatRtf(std::string_view text, std::string& rtf, std::string& plain) {
    AolHtmlReader reader;
    reader.Read(text);
    rtf = reader.Document().Rtf(true);
    plain = reader.Document().PlainText();
}

}  // namespace torvex
