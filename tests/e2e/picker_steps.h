// The steps of the scenarios that choose several contacts in the contact picker: every online
// contact picked, then Ok.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

// Picks every online contact in the picker: a click on each contact's name that can be picked,
// until the picker offers none, then Enter for Ok. The picker is kept as e2e_<step>_picker.png
// before and e2e_<step>_picked.png after the clicks.
inline void PickEveryOnlineContact(RunningCopy& copy, const driver::ShownWindow& picker,
                                   const std::string& step) {
    const auto offered = [&] {
        const std::optional<PageLayout> layout = copy.Layout("PICKER");
        return layout ? Picked(*layout, "a[href^=C:]").size() : 0;
    };
    ASSERT_TRUE(copy.FindElement("PICKER", "a[href^=C:]", 20s).has_value())
        << "the picker shows no online contact: " << copy.Page("PICKER");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        picker.area, test::ArtifactPath("e2e_" + step + "_picker.png").string()));
    for (size_t left = offered(); left > 0; left = offered()) {
        // The pick loads a new page without the contact: a second click before a slow page
        // shows would take another contact, or none.
        ASSERT_TRUE(copy.ClickElement("PICKER", "a[href^=C:]", [&] { return offered() < left; }))
            << "a contact was not picked: " << copy.Page("PICKER");
    }
    // Onto the picker's empty bottom corner, so that no tooltip covers the picture: the
    // keyboard follows the pointer, and Enter is for the picker.
    driver::MovePointer({picker.area.right - 10, picker.area.bottom - 10});
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        picker.area, test::ArtifactPath("e2e_" + step + "_picked.png").string()));
    ASSERT_TRUE(driver::TypeText("\r"));
}

// Opens the Activity menu, the submenu of its entry `entry` and the picker behind the entry
// `sub_entry` of that submenu, each found by its label; the picker once it shows.
inline std::optional<driver::ShownWindow> OpenActivityPicker(RunningCopy& copy,
                                                             const std::string& entry,
                                                             const std::string& sub_entry,
                                                             const std::string& step) {
    const std::optional<driver::ShownWindow> activity = copy.OpenMainMenu("Activity", step);
    if (!activity) {
        return std::nullopt;
    }
    const std::optional<driver::ShownWindow> submenu = copy.OpenMenuNamed(entry, activity->id);
    if (!submenu) {
        return std::nullopt;
    }
    const std::vector<driver::ShownWindow> before = copy.Windows();
    if (!copy.ClickEntryNamed(*submenu, sub_entry)) {
        return std::nullopt;
    }
    std::optional<driver::ShownWindow> picker;
    driver::RunUntil([&] { return (picker = copy.NewWindow(before)).has_value(); }, 20s);
    return picker;
}

}  // namespace torvex::e2e
