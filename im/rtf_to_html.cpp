#include "im/rtf_to_html.h"

#include <algorithm>

#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"

namespace torvex {
namespace {

// Groups nested deeper than this are not read: only the tables directly under the document group
// are used, and a hostile document must not exhaust the stack.
constexpr int kMaxGroupDepth = 32;

constexpr char kWhiteSpace[] = " \t\r\n";

// Control words end at a blank, a brace, a backslash or a line end (CR or LF: streams written
// here end their lines with LF alone).
bool EndsWord(char c) {
    return c == ' ' || c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n';
}

// "\\", "\{" and "\}" stand for the character itself.
bool IsEscapedSymbol(char c) {
    return c == '\\' || c == '{' || c == '}';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "u" and a signed decimal number: a Unicode character.
bool IsUnicodeWord(std::string_view word) {
    return word.size() > 1 && word[0] == 'u' && (IsDigit(word[1]) || word[1] == '-');
}

// At text[pos] == '\\': the control word behind the backslash. pos moves past the word and one
// blank after it; a hexadecimal escape ("'hh") takes no blank, since that blank is text.
std::string_view ReadControlWord(std::string_view text, size_t& pos) {
    size_t start = pos + 1;
    size_t end = start;
    while (end < text.size() && !EndsWord(text[end])) {
        ++end;
        if (end - start == 3 && text[start] == '\'') {
            break;
        }
    }
    std::string_view word = text.substr(start, end - start);
    pos = end;
    bool hex_escape = !word.empty() && word[0] == '\'';
    if (!hex_escape && pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    return word;
}

// The group's content without its braces, walked once: nested groups become children (their text
// from brace to brace), everything else is the group's own text.
void SplitContent(RtfGroupNode& node, std::string_view content, int depth);

std::unique_ptr<RtfGroupNode> ParseGroup(std::string_view text, int depth) {
    if (text.size() < 3 || text[0] != '{' || text[1] != '\\' || depth > kMaxGroupDepth) {
        return nullptr;
    }
    auto node = std::make_unique<RtfGroupNode>();
    size_t name_end = 2;
    while (name_end < text.size() && !EndsWord(text[name_end])) {
        ++name_end;
    }
    node->name = std::string(text.substr(2, name_end - 2));
    std::string_view content = text.substr(1, text.size() - 2);
    SplitContent(*node, content, depth);

    for (size_t pos = 0; pos < content.size();) {
        char c = content[pos];
        if (c != '\\') {
            node->plain_text += c;
            ++pos;
        } else if (pos + 1 < content.size() && IsEscapedSymbol(content[pos + 1])) {
            node->plain_text += content[pos + 1];
            pos += 2;
        } else {
            ReadControlWord(content, pos);
        }
    }
    return node;
}

void SplitContent(RtfGroupNode& node, std::string_view content, int depth) {
    int level = 0;
    size_t nested_start = 0;
    for (size_t pos = 0; pos < content.size(); ++pos) {
        char c = content[pos];
        // An escaped symbol travels as a pair, so an escaped brace opens and closes nothing.
        size_t length =
            (c == '\\' && pos + 1 < content.size() && IsEscapedSymbol(content[pos + 1])) ? 2 : 1;
        if (c == '{') {
            if (level == 0) {
                nested_start = pos;
            }
            ++level;
        } else if (c == '}') {
            if (level == 0) {
                continue;  // a stray closing brace closes nothing
            }
            if (--level == 0) {
                auto child =
                    ParseGroup(content.substr(nested_start, pos + 1 - nested_start), depth + 1);
                if (child) {
                    node.children.push_back(std::move(child));
                }
            }
            continue;
        }
        if (level == 0) {
            node.own_text.append(content.substr(pos, length));
        }
        pos += length - 1;
    }
}

// Each "\word" of the text, skipping everything else.
std::vector<std::string_view> SplitControlWords(std::string_view text) {
    std::vector<std::string_view> words;
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == '\\') {
            words.push_back(ReadControlWord(text, pos));
        } else {
            ++pos;
        }
    }
    return words;
}

std::string Quoted(std::string_view value) {
    return "\"" + HtmlEscape(value, true) + "\"";
}

}  // namespace

void RtfToHtml::Reset() {
    size_ = "10";
    face_ = "Arial";
    color_ = "#000000";
    fonts_.clear();
    colors_.clear();
    elements_.clear();
    font_open_ = false;
    skip_replacement_ = false;
    high_surrogate_ = 0;
}

void RtfToHtml::Convert() {
    output_.clear();
    std::string_view text = input_;
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    // "{\rtf1}" holds nothing to convert and gives no fragment.
    if (text.size() <= 7 || !StartsWith(text, "{\\rtf1") || text.back() != '}') {
        return;
    }
    Reset();
    tree_ = ParseGroup(text, 0);
    ReadHeader();
    Tokenize(tree_->own_text);
    output_ = "    " + Render() + "\r\n";
}

void RtfToHtml::ReadHeader() {
    for (const auto& child : tree_->children) {
        if (child->name == "colortbl") {
            ReadColorTable(*child);
        } else if (child->name == "fonttbl") {
            ReadFontTable(*child);
        }
    }
}

void RtfToHtml::ReadColorTable(const RtfGroupNode& group) {
    constexpr size_t kSkipped = sizeof("colortbl");  // the word and its backslash
    std::string_view entries = group.own_text;
    entries.remove_prefix(std::min(kSkipped, entries.size()));
    // Every piece counts, the one behind the last ";" too: the empty first piece is the automatic
    // colour, index 0.
    for (;;) {
        size_t end = entries.find(';');
        std::string piece(entries.substr(0, end));
        Trim(piece, kWhiteSpace);
        uint32_t red = 0;
        uint32_t green = 0;
        uint32_t blue = 0;
        for (std::string_view word : SplitControlWords(piece)) {
            if (StartsWith(word, "red")) {
                red = static_cast<uint32_t>(ParseDecimal(word.substr(3))) & 0xFF;
            } else if (StartsWith(word, "green")) {
                green = static_cast<uint32_t>(ParseDecimal(word.substr(5))) & 0xFF;
            } else if (StartsWith(word, "blue")) {
                blue = static_cast<uint32_t>(ParseDecimal(word.substr(4))) & 0xFF;
            }
        }
        colors_.push_back(red | green << 8 | blue << 16);
        if (end == std::string_view::npos) {
            break;
        }
        entries.remove_prefix(end + 1);
    }
}

void RtfToHtml::ReadFontTable(const RtfGroupNode& group) {
    for (const auto& font : group.children) {
        std::string face = font->plain_text;
        Trim(face, kWhiteSpace);
        ReplaceAll(face, ";", "");
        fonts_[font->name] = face;
    }
}

void RtfToHtml::Tokenize(std::string_view text) {
    std::string run;
    auto flush = [&] {
        if (!run.empty()) {
            AppendText(run);
            run.clear();
        }
    };
    for (size_t pos = 0; pos < text.size();) {
        char c = text[pos];
        bool escaped = c == '\\' && pos + 1 < text.size() && IsEscapedSymbol(text[pos + 1]);
        if (c == '\r' || c == '\n') {
            run += c;  // line ends of the stream are no characters of the text
            ++pos;
        } else if (c != '\\' || escaped) {
            if (!skip_replacement_) {
                run += escaped ? text[pos + 1] : c;
            }
            skip_replacement_ = false;
            pos += escaped ? 2 : 1;
        } else {
            flush();
            std::string_view word = ReadControlWord(text, pos);
            bool replacement = skip_replacement_ && StartsWith(word, "'");
            skip_replacement_ = false;
            if (IsUnicodeWord(word)) {
                // The word runs on to the next delimiter: its replacement character and any
                // text behind it are part of it.
                std::string_view tail = TranslateUnicode(word.substr(1));
                skip_replacement_ = tail.empty();
                run = tail.substr(std::min<size_t>(1, tail.size()));
            } else if (!replacement) {
                TranslateControlWord(word);
            }
        }
    }
    flush();
}

void RtfToHtml::TranslateControlWord(std::string_view word) {
    if (word == "b") {
        AppendTag(HtmlElement::kOpenTag, "b");
    } else if (word == "b0") {
        AppendTag(HtmlElement::kCloseTag, "b");
    } else if (word == "i") {
        AppendTag(HtmlElement::kOpenTag, "i");
    } else if (word == "i0") {
        AppendTag(HtmlElement::kCloseTag, "i");
    } else if (word == "ul") {
        AppendTag(HtmlElement::kOpenTag, "u");
    } else if (word == "ulnone") {
        AppendTag(HtmlElement::kCloseTag, "u");
    } else if (StartsWith(word, "'")) {
        // The code page is not consulted: the byte is taken as the character of that number.
        if (word.size() == 3 && IsHexDigit(word[1]) && IsHexDigit(word[2])) {
            elements_.push_back(
                {HtmlElement::kText, "&#x" + std::string(word.substr(1)) + ";", {}});
        }
    } else if (word == "par") {
        AppendTag(HtmlElement::kOpenTag, "br");
    } else if (StartsWith(word, "q")) {
        FontChange();  // alignment itself is not carried over
    } else if (StartsWith(word, "cf")) {
        int32_t index = ParseDecimal(word.substr(2));
        if (index >= 0 && static_cast<size_t>(index) < colors_.size()) {
            uint32_t value = colors_[index];
            color_ = Format("#%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, value >> 16);
        }
        FontChange();
    } else if (StartsWith(word, "fs")) {
        size_ = Format("%d", ParseDecimal(word.substr(2)) / 2);
        FontChange();
    } else if (StartsWith(word, "f") && IsAllDigits(word.substr(1))) {
        auto font = fonts_.find(std::string(word));
        if (font != fonts_.end()) {
            face_ = font->second;
        }
        FontChange();
    }
}

std::string_view RtfToHtml::TranslateUnicode(std::string_view number_and_rest) {
    size_t digits = number_and_rest[0] == '-' ? 1 : 0;
    while (digits < number_and_rest.size() && IsDigit(number_and_rest[digits]) && digits < 7) {
        ++digits;
    }
    int32_t value = ParseDecimal(number_and_rest.substr(0, digits));
    // Values above 32767 are written as negative 16-bit numbers.
    if (value < 0) {
        value += 65536;
    }
    if (value >= 0xD800 && value <= 0xDBFF) {
        high_surrogate_ = static_cast<uint32_t>(value);
    } else if (value >= 0xDC00 && value <= 0xDFFF) {
        if (high_surrogate_ != 0) {
            uint32_t code = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (value - 0xDC00);
            elements_.push_back({HtmlElement::kText, Format("&#%u;", code), {}});
        }
        high_surrogate_ = 0;
    } else if (value > 0 && value <= 0xFFFF) {
        elements_.push_back({HtmlElement::kText, Format("&#%d;", value), {}});
        high_surrogate_ = 0;
    }
    return number_and_rest.substr(digits);
}

void RtfToHtml::FontChange() {
    if (font_open_) {
        AppendTag(HtmlElement::kCloseTag, "font");
    }
    HtmlElement open{HtmlElement::kOpenTag, "font", {}};
    open.attributes = {{"size", size_ + "pt"}, {"face", Quoted(face_)}, {"color", Quoted(color_)}};
    elements_.push_back(std::move(open));
    font_open_ = true;
}

void RtfToHtml::AppendText(std::string_view text) {
    elements_.push_back({HtmlElement::kText, HtmlEscape(text, false), {}});
}

void RtfToHtml::AppendTag(HtmlElement::Kind kind, std::string name) {
    if (kind == HtmlElement::kCloseTag && name == "font") {
        font_open_ = false;
    }
    elements_.push_back({kind, std::move(name), {}});
}

std::string RtfToHtml::Render() const {
    std::string html;
    for (const HtmlElement& element : elements_) {
        switch (element.kind) {
            case HtmlElement::kOpenTag:
                html += "<" + element.text;
                for (const auto& [name, value] : element.attributes) {
                    html += " " + name + " = " + value;
                }
                html += ">";
                break;
            case HtmlElement::kCloseTag:
                html += "</" + element.text + ">";
                break;
            case HtmlElement::kText:
                html += element.text;
                break;
        }
    }
    return html;
}

void RtfToHtmlString(std::string_view rtf, std::string& html) {
    html.clear();
    RtfToHtml converter;
    converter.SetInput(std::string(rtf));
    converter.Convert();
    html = converter.Output();
}

}  // namespace torvex
