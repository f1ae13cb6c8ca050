// The steps of the telephone scenarios: the quick-dial box above the contact list and its
// recent-number menu.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

// The quick-dial box's field, its Call button and its recent-number menu's button.
constexpr char kQuickDialField[] = "input[form=pstn][name=pstn]";
constexpr char kQuickDialCall[] = "a[href=DIAL]";
constexpr char kRecentNumbers[] = "a[href=LNUM]";

// Whether the quick-dial box holds that number now, as the page reports what its field holds:
// keys reach the page in a queue of their own, which a click may overtake.
inline bool QuickDialHolds(const RunningCopy& copy, const std::string& number) {
    const std::optional<PageLayout> layout = copy.Layout("MAINVIEW");
    if (!layout) {
        return false;
    }
    const std::vector<LaidOutElement> box = Picked(*layout, kQuickDialField);
    return !box.empty() && box.front().attributes.count("typed") != 0 &&
           box.front().attributes.at("typed") == number;
}

// The recent-number menu, opened with its button beside the quick-dial box; nullopt when it did
// not open.
inline std::optional<driver::ShownWindow> OpenRecentNumbers(RunningCopy& copy) {
    return copy.OpenMenu([&]() -> std::optional<platform::ScreenPoint> {
        const std::optional<platform::Rect> button =
            copy.FindElement("MAINVIEW", kRecentNumbers, 30s);
        return button ? std::optional<platform::ScreenPoint>({(button->left + button->right) / 2,
                                                              (button->top + button->bottom) / 2})
                      : std::nullopt;
    });
}

}  // namespace torvex::e2e
