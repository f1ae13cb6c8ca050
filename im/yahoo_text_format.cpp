#include <algorithm>
#include <array>

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "im/im_text_formats.h"
#include "im/rtf_run_document.h"

namespace torvex {
namespace {

constexpr char kEscape = '\x1b';
// An attribute code is short; an ESC "[" without an "m" soon after starts none.
constexpr size_t kMaxCodeLength = 16;

// The colours of the codes "30" to "39".
constexpr std::array<uint32_t, 10> kCodeColors = {0x000000, 0x0000FF, 0x008080, 0x808080, 0x008000,
                                                  0xFF0080, 0x800080, 0xFF8000, 0xFF0000, 0x808000};

// Reads the text once, collecting runs; attributes stay as set until a code or tag changes them.
class YahooTextReader {
public:
    void Read(std::string_view text) {
        // The next ">" at or behind the position, looked for again only once it lies behind.
        size_t close = text.find('>');
        for (size_t pos = 0; pos < text.size();) {
            char c = text[pos];
            if (close != std::string_view::npos && close < pos) {
                close = text.find('>', pos);
            }
            if (c == kEscape) {
                EndRun();
                pos = ReadEscape(text, pos);
            } else if (c == '<' && close != std::string_view::npos) {
                ReadTag(text.substr(pos + 1, close - pos - 1));
                pos = close + 1;
            } else {
                run_ += c;
                ++pos;
            }
        }
        EndRun();
    }

    const RtfRunDocument& Document() const { return document_; }

private:
    void EndRun() {
        document_.AddRun(style_, run_);
        run_.clear();
    }

    // At the ESC; returns the position behind the sequence. An ESC that starts no complete
    // "[" ... "m" sequence is dropped alone, and what follows it is text.
    size_t ReadEscape(std::string_view text, size_t pos) {
        if (pos + 1 >= text.size() || text[pos + 1] != '[') {
            return pos + 1;
        }
        std::string_view rest = text.substr(pos + 2, kMaxCodeLength + 1);
        size_t end = rest.find('m');
        if (end == std::string_view::npos) {
            return pos + 1;
        }
        ApplyCode(rest.substr(0, end));
        return pos + 2 + end + 1;
    }

    // "x1", "x2" and "x4" switch off what "1", "2" and "4" switch on; codes not listed here
    // change nothing.
    void ApplyCode(std::string_view code) {
        if (code == "1" || code == "x1") {
            style_.bold = code == "1";
        } else if (code == "2" || code == "x2") {
            style_.italic = code == "2";
        } else if (code == "4" || code == "x4") {
            style_.underline = code == "4";
        } else if (code.size() == 2 && code[0] == '3' && code[1] >= '0' && code[1] <= '9') {
            style_.color = kCodeColors[code[1] - '0'];
        } else if (StartsWith(code, "#")) {
            style_.color = ParseRgbHex(code.substr(1)).value_or(style_.color);
        }
    }

    // A FONT tag ends the run before it and sets face and size; other tags are dropped.
    void ReadTag(std::string_view tag) {
        if (TagName(tag) != "FONT") {
            return;
        }
        EndRun();
        if (auto face = TagAttribute(tag, "face")) {
            style_.face = *face;
        }
        if (auto size = TagAttribute(tag, "size")) {
            // Points to half-points; no font is larger than a few hundred points.
            style_.size = std::clamp(ParseDecimal(*size), 0, 500) * 2;
        }
    }

    TextRunStyle style_;
    std::string run_;
    RtfRunDocument document_;
};

}  // namespace

void YahooTextToChatRtf(std::string_view text, std::string& rtf, std::string& plain) {
    YahooTextReader reader;
    reader.Read(text);
    rtf = reader.Document().Rtf(false);
    plain = reader.Document().PlainText();
}

}  // namespace torvex
