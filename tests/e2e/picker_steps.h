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

inline size_t PixelsOf(const platform::Rect& area, uint32_t colour) {
    const std::vector<uint32_t> pixels = driver::ScreenPixels(area);
    return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), colour));
}

// True once the picker's white page covers most of its window: until it is painted, its area
// still shows the windows below it, their online marks among them.
inline bool PickerPainted(const driver::ShownWindow& picker) {
    const size_t area = static_cast<size_t>(picker.area.Width()) * picker.area.Height();
    return PixelsOf(picker.area, 0xFFFFFF) > area / 2;
}

// Picks every online contact in the picker: a click on the name right of each online mark, until
// the picker shows none, then Enter for Ok. The picker is kept as e2e_<step>_picker.png before
// and e2e_<step>_picked.png after the clicks.
inline void PickEveryOnlineContact(const driver::ShownWindow& picker, const std::string& step) {
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return PickerPainted(picker) &&
                   driver::FindColour(picker.area, kStateOnlineGreen).has_value();
        },
        20s))
        << "the picker shows no online contact"
        << (driver::SaveScreenPicture({0, 0, 1280, 1024},
                                      test::ArtifactPath("e2e_" + step + "_no_contact.png").string()),
            "");
    EXPECT_TRUE(driver::SaveScreenPicture(
        picker.area, test::ArtifactPath("e2e_" + step + "_picker.png").string()));
    for (int clicks = 0; clicks < 6 && driver::FindColour(picker.area, kStateOnlineGreen);
         ++clicks) {
        const size_t marks = PixelsOf(picker.area, kStateOnlineGreen);
        const std::optional<platform::ScreenPoint> mark =
            driver::FindColour(picker.area, kStateOnlineGreen);
        ASSERT_TRUE(mark.has_value());
        // The first pixel found is the top of a round mark a little over 20 pixels across.
        const size_t one_mark =
            PixelsOf({mark->x - 12, mark->y, mark->x + 13, mark->y + 25}, kStateOnlineGreen);
        ASSERT_TRUE(driver::Click({mark->x + 30, mark->y}));
        // The pick loads a new page, which shows its text before its marks: until the marks
        // show, one mark fewer, the page has none at all. A second click before a slow page
        // shows the first would take the contact back out.
        driver::RunUntil(
            [&] { return PixelsOf(picker.area, kStateOnlineGreen) == marks - one_mark; }, 30s);
    }
    ASSERT_FALSE(driver::FindColour(picker.area, kStateOnlineGreen).has_value())
        << "a contact was not picked";
    // Onto the picker's empty bottom corner, so that no tooltip covers the picture: the
    // keyboard follows the pointer, and Enter is for the picker.
    driver::MovePointer({picker.area.right - 10, picker.area.bottom - 10});
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        picker.area, test::ArtifactPath("e2e_" + step + "_picked.png").string()));
    ASSERT_TRUE(driver::TypeText("\r"));
}

// Opens the Activity menu, the submenu of that entry and the picker behind that submenu's entry
// (0-based rows of 24 pixels below a border of 4); the picker once it shows.
inline std::optional<driver::ShownWindow> OpenActivityPicker(RunningCopy& copy, int entry,
                                                             int sub_entry,
                                                             const std::string& step) {
    if (!driver::RunUntil([&] { return copy.MainWindow().has_value(); }, 30s)) {
        return std::nullopt;
    }
    const std::optional<driver::ShownWindow> activity = copy.OpenMenuBarEntry(70, step);
    if (!activity) {
        return std::nullopt;
    }
    const std::optional<driver::ShownWindow> submenu = copy.OpenMenu([&] {
        return std::optional<platform::ScreenPoint>(
            {(activity->area.left + activity->area.right) / 2,
             activity->area.top + 4 + 24 * entry + 12});
    });
    if (!submenu) {
        return std::nullopt;
    }
    const std::vector<driver::ShownWindow> before = copy.Windows();
    if (!driver::Click({(submenu->area.left + submenu->area.right) / 2,
                        submenu->area.top + 4 + 24 * sub_entry + 12})) {
        return std::nullopt;
    }
    std::optional<driver::ShownWindow> picker;
    driver::RunUntil([&] { return (picker = copy.NewWindow(before)).has_value(); }, 20s);
    return picker;
}

}  // namespace torvex::e2e
