#include "shell/page_fill.h"

#include "core/foundation/html_escape.h"
#include "core/foundation/text_helpers.h"

namespace torvex {

std::string FillPlaceholders(std::string_view page, Placeholders values) {
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        bool replaced = false;
        if (page[at] == ':') {
            for (const auto& [name, value] : values) {
                if (page.substr(at).starts_with(name)) {
                    out += value;
                    at += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += page[at++];
        }
    }
    return out;
}

std::string PageValue(std::string_view text) {
    std::string escaped = HtmlEscape(text, true);
    ReplaceAll(escaped, "'", "&#39;");
    ReplaceAll(escaped, ":", "&#58;");
    return escaped;
}

std::string StockPicture(int32_t picture_id) {
    return ":IMAGES:/Stock/stock image " + std::to_string(picture_id) + ".jpg";
}

}  // namespace torvex
