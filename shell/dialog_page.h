#pragma once

#include <string_view>

#include "platform/html_view.h"

namespace torvex {

// A small dialog's page: the application's template of that name (blank when there is none),
// shown without scroll bars.
void ShowDialogPage(platform::HtmlView& view, std::string_view template_name);

}  // namespace torvex
