#include "platform/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace torvex::platform {
namespace {

// The room left between two windows side by side.
constexpr int kBesideGap = 10;

int64_t WindowOverlapArea(const Rect& a, const Rect& b) {
    const int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

int64_t WindowCoveredArea(const Rect& window, const std::vector<Rect>& taken) {
    int64_t covered = 0;
    for (const Rect& other : taken) {
        covered += WindowOverlapArea(window, other);
    }
    return covered;
}

// The window of the same size with its top-left corner there, moved inside the desktop as far
// as it fits.
Rect PlacedAt(const Rect& window, int left, int top, const Rect& desktop) {
    left = std::max(desktop.left, std::min(left, desktop.right - window.Width()));
    top = std::max(desktop.top, std::min(top, desktop.bottom - window.Height()));
    return {left, top, left + window.Width(), top + window.Height()};
}

}  // namespace

Rect PlaceBeside(const Rect& wanted, const std::vector<Rect>& taken, const Rect& desktop) {
    if (desktop.IsEmpty() || WindowCoveredArea(wanted, taken) == 0) {
        return wanted;
    }
    // Each side of each window taken, in either direction, and where the window was wanted.
    std::vector<int> lefts{wanted.left};
    std::vector<int> tops{wanted.top};
    for (const Rect& other : taken) {
        lefts.push_back(other.right + kBesideGap);
        lefts.push_back(other.left - kBesideGap - wanted.Width());
        tops.push_back(other.bottom + kBesideGap);
        tops.push_back(other.top - kBesideGap - wanted.Height());
    }
    const auto distance = [&wanted](const Rect& place) {
        return std::abs(place.left - wanted.left) + std::abs(place.top - wanted.top);
    };
    Rect best = wanted;
    int64_t best_covered = WindowCoveredArea(wanted, taken);
    for (const int left : lefts) {
        for (const int top : tops) {
            const Rect place = PlacedAt(wanted, left, top, desktop);
            const int64_t covered = WindowCoveredArea(place, taken);
            if (covered < best_covered ||
                (covered == best_covered && distance(place) < distance(best))) {
                best = place;
                best_covered = covered;
            }
        }
    }
    return best;
}

}  // namespace torvex::platform
