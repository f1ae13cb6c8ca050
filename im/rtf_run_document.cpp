/*
 * Collects styled text and links, then writes them as a single RTF string. Adding a run files its
 * face and colour in the tables at once and stores their numbers with it, so writing is a plain
 * walk: font table, colour table, then the runs in the order added. The same text is gathered
 * unformatted alongside. Writing changes nothing, so more runs may follow and the document can be
 * written again.
 */
#include "im/rtf_run_document.h"

#include <algorithm>

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"

namespace torvex {

void RtfRunDocument::AddRun(const TextRunStyle& style, std::string_view text) {
    if (text.empty()) {
        return;
    }
    Run run;
    run.style = style;
    // The lookup uses the converted face, so names that RtfFaceName turns into the same one share
    // a font table entry.
    run.style.face = RtfFaceName(style.face);
    run.font = FontNumber(run.style.face);
    run.color = ColorNumber(style.color);
    run.text = text;
    runs_.push_back(std::move(run));
    plain_ += text;
}

void RtfRunDocument::AddLink(const TextRunStyle& style, std::string_view address,
                             std::string_view text) {
    if (text.empty()) {
        return;
    }
    if (!IsChatLinkAddress(address)) {
        AddRun(style, text);
        return;
    }
    Run run;
    run.text = text;
    run.link = address;
    runs_.push_back(std::move(run));
    plain_ += text;
}

size_t RtfRunDocument::FontNumber(const std::string& face) {
    auto found = std::find(faces_.begin(), faces_.end(), face);
    if (found != faces_.end()) {
        return static_cast<size_t>(found - faces_.begin());
    }
    faces_.push_back(face);
    return faces_.size() - 1;
}

size_t RtfRunDocument::ColorNumber(uint32_t color) {
    auto found = std::find(colors_.begin(), colors_.end(), color);
    if (found != colors_.end()) {
        return static_cast<size_t>(found - colors_.begin()) + 1;
    }
    colors_.push_back(color);
    // The size after the push is already the 1-based number: the first colour gets 1, because the
    // lone ";" that opens the table takes entry 0.
    return colors_.size();
}

std::string RtfRunDocument::Rtf(bool link_color) const {
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
    for (size_t i = 0; i < faces_.size(); ++i) {
        rtf += Format("{\\f%zu\\fcharset0 ", i) + faces_[i] + ";}";
    }
    rtf += "}{\\colortbl ;";
    for (uint32_t color : colors_) {
        rtf += Format("\\red%u\\green%u\\blue%u;", color >> 16, (color >> 8) & 0xFF, color & 0xFF);
    }
    if (link_color) {
        rtf += "\\red0\\green0\\blue255;";
    }
    rtf += "}\r\n";
    const size_t link_color_number = colors_.size() + 1;
    for (const Run& run : runs_) {
        if (!run.link.empty()) {
            rtf += "{\\field{\\*\\fldinst { HYPERLINK \"" + run.link + "\" }}";
            rtf += Format("{\\fldrslt {\\cs15\\ul\\cf%zu ", link_color_number) +
                   RtfEscape(run.text) + "}}}";
            continue;
        }
        rtf += Format("\\cf%zu\\f%zu\\fs%d", run.color, run.font, run.style.size);
        if (run.style.bold) {
            rtf += "\\b";
        }
        if (run.style.italic) {
            rtf += "\\i";
        }
        if (run.style.underline) {
            rtf += "\\ul";
        }
        // The blank ends the last control word; without it, text starting with a digit would
        // extend "\fs20". The attributes are switched off here because the next run only switches
        // on what it needs.
        rtf += " " + RtfEscape(run.text) + "\\b0\\i0\\ulnone";
    }
    return rtf + "}";
}

}  // namespace torvex
