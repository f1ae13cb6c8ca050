// The steps of the telephone scenarios: the quick-dial box below the contact list and its
// recent-number menu.

#pragma once

#include <optional>

#include "tests/e2e/running_copy.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

// The quick-dial box's field, its Call button and its recent-number menu's button.
constexpr char kQuickDialField[] = "input[form=pstn][name=pstn]";
constexpr char kQuickDialCall[] = "a[href=DIAL]";
constexpr char kRecentNumbers[] = "a[href=LNUM]";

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
