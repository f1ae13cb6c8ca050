#include "foundation/html_escape.h"

namespace torvex {

std::string HtmlEscape(std::string_view text, bool in_attribute) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else if (c == '&') {
            escaped += "&amp;";
        } else if (c == '"' && in_attribute) {
            escaped += "&quot;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace torvex
