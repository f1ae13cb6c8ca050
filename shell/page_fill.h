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

// The shipped picture of that stock number, below the program's images (":IMAGES:").
std::string StockPicture(int32_t picture_id);

}  // namespace torvex
