#pragma once

#include <string>
#include <string_view>

namespace torvex {

// "<", ">" and "&" (and in attribute values also the double quote) as entities, for text that
// goes into a page.
std::string HtmlEscape(std::string_view text, bool in_attribute);

}  // namespace torvex
