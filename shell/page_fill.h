#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace torvex {

using Placeholders = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The template with every placeholder replaced in one pass, so that a value that happens to hold
// a placeholder's name stays as it is. Where two names start alike, the earlier one wins.
std::string FillPlaceholders(std::string_view page, Placeholders values);

// Text from outside made safe for a page: escaped for the page and for attributes in either
// quote, and the colon too, so that no inserted value can read as a placeholder a later step
// fills.
std::string PageValue(std::string_view text);

// The shipped picture of that stock number, below the program's images (":IMAGES:").
std::string StockPicture(int32_t picture_id);

}  // namespace torvex
