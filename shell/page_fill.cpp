#include "shell/page_fill.h"

#include <charconv>

#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"

namespace torvex {

std::string FillPlaceholders(std::string_view page, std::span<const Placeholder> values) {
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

std::optional<int64_t> LinkNumber(std::string_view href, std::string_view prefix, int64_t most) {
    if (!href.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = href.substr(prefix.size());
    int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        number < 0 || number > most) {
        return std::nullopt;
    }
    return number;
}

std::string StockPicture(int32_t picture_id) {
    return ":IMAGES:/Stock/stock image " + std::to_string(picture_id) + ".jpg";
}

}  // namespace torvex
