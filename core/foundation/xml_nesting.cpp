/*
 * Scans the body once from left to right, with depth as the count of elements open at position i;
 * a step moves i past one text character or one piece of markup.
 */
#include "core/foundation/xml_nesting.h"

namespace torvex {

bool XmlNestingWithin(std::string_view body, std::size_t max_depth) {
    // Gives the position after the next end, or the body's size when there is none, which stops
    // the main loop.
    auto skip_past = [&body](std::size_t from, std::string_view end) {
        const std::size_t found = body.find(end, from);
        return found == std::string_view::npos ? body.size() : found + end.size();
    };
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        const std::string_view rest = body.substr(i);
        if (rest[0] != '<') {
            ++i;
        } else if (rest.starts_with("<!--")) {
            // Tested before plain "<!", since a comment may hold ">" and ends only at "-->".
            i = skip_past(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skip_past(i + 9, "]]>");
        } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
            i = skip_past(i + 2, ">");
        } else if (rest.starts_with("</")) {
            depth = depth > 0 ? depth - 1 : 0;
            i = skip_past(i + 2, ">");
        } else {
            // Counted before the tag's end is known: with max_depth 1, "<a><b/></a>" reaches 2 at
            // b and gives false, although b closes itself.
            if (++depth > max_depth) {
                return false;
            }
            // To the tag's end, past quoted values; "/>" closes the element at once.
            char quote = 0;
            char previous = 0;
            for (++i; i < body.size(); ++i) {
                const char c = body[i];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
                previous = c;
            }
            // In <b c="/"> previous is the closing quote, so the element stays open.
            if (previous == '/' && quote == 0) {
                --depth;
            }
            ++i;
        }
    }
    return true;
}

}  // namespace torvex
