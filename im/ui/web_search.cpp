#include "im/ui/web_search.h"

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

struct SearchEngine {
    const char* name;
    uint32_t menu_command;    // the transcript's right-click menu
    uint32_t button_command;  // the web-search button's menu
    const char* value;        // what the search page calls it
};

// In the menus' order.
constexpr SearchEngine kEngines[] = {
    {"Yahoo", 32846, 32851, "y"},      {"Google", 32845, 32850, "g"},
    {"AltaVista", 32847, 32852, "av"}, {"Ask Jeeves", 32849, 32854, "aj"},
    {"Amazon A9", 32848, 32853, "a9"},
};

}  // namespace

std::vector<platform::MenuItem> TranscriptSearchMenu() {
    platform::MenuItem search{"Search", 0, {}, true};
    for (const SearchEngine& engine : kEngines) {
        search.items.push_back({engine.name, engine.menu_command, {}, true});
    }
    return {search};
}

std::vector<platform::MenuItem> SearchButtonMenu() {
    std::vector<platform::MenuItem> items;
    for (const SearchEngine& engine : kEngines) {
        items.push_back({std::string("Search at ") + engine.name, engine.button_command, {}, true});
    }
    return items;
}

std::string WebSearchPath(uint32_t command, std::string_view text) {
    for (const SearchEngine& engine : kEngines) {
        if (command == engine.menu_command || command == engine.button_command) {
            return std::string("qsearch.php?srch=") + engine.value + "&kwrd=" + UrlEncode(text);
        }
    }
    return "";
}

}  // namespace torvex
