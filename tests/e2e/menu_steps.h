// The steps that open a screen from the menu bar's Activity menu through one of its submenus.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

// Activity, the menu bar's entry (kept as e2e_<step>_<copy>.png), then the submenu of its entry
// `entry` and there the entry `sub_entry`, each named by its label. The screen's window (no
// smaller than `least` pixels either way), once the copy shows `ready`, moved to `place`.
inline std::optional<driver::ShownWindow> OpenActivitySubmenuEntry(
    RunningCopy& copy, const std::string& entry, const std::string& sub_entry,
    const std::string& step, platform::ScreenPoint place, const std::function<bool()>& ready,
    int least = 21) {
    const std::optional<driver::ShownWindow> activity = copy.OpenMainMenu("Activity", step);
    if (!activity) {
        ADD_FAILURE() << "the Activity menu did not open";
        return std::nullopt;
    }
    const std::vector<driver::ShownWindow> before = copy.Windows();
    const std::optional<driver::ShownWindow> submenu = copy.OpenMenuNamed(entry, activity->id);
    if (!submenu) {
        ADD_FAILURE() << "the Activity menu's entry " << entry << " opened no submenu";
        return std::nullopt;
    }
    EXPECT_TRUE(copy.ClickEntryNamed(*submenu, sub_entry))
        << "the submenu " << entry << " shows no " << sub_entry;
    return copy.NewWindowAt(before, place, ready, least);
}

}  // namespace torvex::e2e
