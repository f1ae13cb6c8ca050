#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvex {

// One brace group of an RTF document.
struct RtfGroupNode {
    std::string name;        // the group's first control word, without its backslash
    std::string own_text;    // the content without the nested groups' text, control words kept
    std::string plain_text;  // the content without control words; nested groups' text stays
    std::vector<std::unique_ptr<RtfGroupNode>> children;
};

// One piece of the HTML written out, in output order.
struct HtmlElement {
    enum Kind : int32_t { kOpenTag = 0, kCloseTag = 1, kText = 2 };

    Kind kind = kText;
    std::string text;  // the tag name, or the text already escaped for HTML
    // Open tags only, in the order written; values as written (quoted where they need it).
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Turns the RTF a chat control streams out into an HTML fragment: bold, italic and underline
// become b, i and u, colour, size and face changes become font tags, paragraph ends br tags.
// Only the document group's own text is converted; nested groups in the body (fields, pictures)
// contribute nothing.
//
// The fragment ends up in the chat pages, whose links are program commands, so everything taken
// from the document is escaped for HTML: body text shows exactly as it was typed.
class RtfToHtml {
public:
    RtfToHtml() { Reset(); }

    void SetInput(std::string rtf) { input_ = std::move(rtf); }
    const std::string& Output() const { return output_; }

    // Output = four spaces + the fragment + CR LF; empty when the input is no "{\rtf1 ... }"
    // document.
    void Convert();

    // Back to the default font (10 pt Arial, black) with empty tables and no elements.
    void Reset();

    // What the last conversion read and built.
    const RtfGroupNode* Tree() const { return tree_.get(); }
    const std::map<std::string, std::string>& FontTable() const { return fonts_; }
    const std::vector<uint32_t>& ColorTable() const { return colors_; }  // red in the low byte
    const std::vector<HtmlElement>& Elements() const { return elements_; }

private:
    void ReadHeader();
    void ReadColorTable(const RtfGroupNode& group);
    void ReadFontTable(const RtfGroupNode& group);
    void Tokenize(std::string_view text);
    void TranslateControlWord(std::string_view word);
    // Appends &#N; for the number of a Unicode word; returns what follows the number.
    std::string_view TranslateUnicode(std::string_view number_and_rest);
    void FontChange();
    void AppendText(std::string_view text);
    void AppendTag(HtmlElement::Kind kind, std::string name);
    std::string Render() const;

    std::string input_;
    std::string output_;
    std::unique_ptr<RtfGroupNode> tree_;
    std::string size_;
    std::string face_;
    std::string color_;
    std::map<std::string, std::string> fonts_;
    std::vector<uint32_t> colors_;
    std::vector<HtmlElement> elements_;
    bool font_open_ = false;         // an open font element has no close yet
    bool skip_replacement_ = false;  // a Unicode word's replacement character is still to come
    uint32_t high_surrogate_ = 0;    // the first half of a pair, waiting for the second
};

// Runs the converter over the text; html is empty when the text is no document it accepts.
void RtfToHtmlString(std::string_view rtf, std::string& html);

}  // namespace torvex
