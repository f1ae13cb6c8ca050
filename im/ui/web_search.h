#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frame.h"

namespace torvex {

// The web-search menus of a chat transcript's selected text: the right-click menu with its
// "Search" entries and the web-search button's "Search at" entries, in the menus' order.
std::vector<platform::MenuItem> TranscriptSearchMenu();
std::vector<platform::MenuItem> SearchButtonMenu();

// The service's search page for the text at the engine of either menu's command, as a path below
// the service's site; empty for any other command.
std::string WebSearchPath(uint32_t command, std::string_view text);

}  // namespace torvex
