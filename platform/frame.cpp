/*
 * Works out where a window sits centred on the desktop, and searches a menu tree for the entry
 * whose shortcut text matches.
 */
#include "platform/frame.h"

#include <algorithm>
#include <cctype>

namespace torvex::platform {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    return std::ranges::equal(a, b, {}, lower, lower);
}

}  // namespace

Rect CenteredOn(const Rect& desktop, int width, int height) {
    // On a desktop from 0 to 1920, a width of 301 gives 960 - 150 = 810.
    const int left = (desktop.left + desktop.right) / 2 - width / 2;
    const int top = (desktop.top + desktop.bottom) / 2 - height / 2;
    return {left, top, left + width, top + height};
}

uint32_t ShortcutCommand(const std::vector<MenuItem>& menus, std::string_view shortcut) {
    for (const MenuItem& item : menus) {
        // Skipping here also leaves out whatever a disabled entry's submenu holds.
        if (!item.enabled) {
            continue;
        }
        if (!item.items.empty()) {
            if (const uint32_t command = ShortcutCommand(item.items, shortcut); command != 0) {
                return command;
            }
            continue;
        }
        const std::size_t tab = item.label.find('\t');
        // Without the check for an empty shortcut, a label ending in its tab would match one.
        if (tab != std::string::npos && !shortcut.empty() &&
            SameLetters(std::string_view(item.label).substr(tab + 1), shortcut)) {
            return item.command;
        }
    }
    return 0;
}

}  // namespace torvex::platform
