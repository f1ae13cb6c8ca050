// The steps of the telephone scenarios: the quick-dial box below the contact list, its Call
// button and its recent-number menu.

#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

// The right-most patch of the colour in the area, scanning left from its right edge: the last of
// a row's buttons.
inline std::optional<platform::ScreenPoint> LastColumn(const platform::Rect& area,
                                                       uint32_t colour) {
    for (int right = area.right; right > area.left; right -= 4) {
        const std::optional<platform::ScreenPoint> found = driver::FindColour(
            {std::max(area.left, right - 4), area.top, right, area.bottom}, colour);
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

// The quick-dial box's Call button, the first strong button of the contact pane, once painted.
inline std::optional<platform::ScreenPoint> QuickDialButton(const platform::Rect& page) {
    return driver::FindColour(page, kButtonBorder);
}

// The quick-dial box's number field, left of its Call button.
inline std::optional<platform::ScreenPoint> QuickDialField(const platform::Rect& page) {
    const std::optional<platform::ScreenPoint> call = QuickDialButton(page);
    return call ? FirstField({page.left, call->y - 10, call->x, call->y + 30}) : std::nullopt;
}

// The right-most column of the area with dark pixels (typed text and its caret); -1 for none.
inline int RightmostDark(const platform::Rect& area) {
    const std::vector<uint32_t> pixels = driver::ScreenPixels(area);
    const int width = area.right - area.left;
    int rightmost = -1;
    for (size_t i = 0; width > 0 && i < pixels.size(); ++i) {
        const uint32_t pixel = pixels[i];
        if ((pixel >> 16 & 0xFF) < 0x70 && (pixel >> 8 & 0xFF) < 0x70 && (pixel & 0xFF) < 0x90) {
            rightmost = std::max(rightmost, static_cast<int>(i % width));
        }
    }
    return rightmost;
}

// The recent-number menu, opened with the last of the quick-dial box's strong buttons; nullopt
// when it did not open.
inline std::optional<driver::ShownWindow> OpenRecentNumbers(RunningCopy& copy) {
    return copy.OpenMenu([&] {
        return copy.LocateInPage("href=\"LNUM\"", [](const platform::Rect& page) {
            const std::optional<platform::ScreenPoint> call = QuickDialButton(page);
            if (!call) {
                return call;
            }
            const std::optional<platform::ScreenPoint> last =
                LastColumn({call->x, call->y, page.right, call->y + 1}, kButtonBorder);
            return last ? std::optional<platform::ScreenPoint>({last->x - 8, last->y + 10}) : last;
        });
    });
}

}  // namespace torvex::e2e
