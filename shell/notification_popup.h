#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loop.h"
#include "platform/popup_window.h"
#include "platform/ui_toolkit.h"

namespace torvex {

// The screen edge the desktop's panel lies on.
enum class PanelEdge { kNone = 0, kBottom = 1, kTop = 2, kLeft = 3, kRight = 4 };

// The edge where the monitor and its work area differ most: the panel takes that strip. A monitor
// without a panel (no strip at all) counts as one with the panel at the bottom, so popups still go
// to the usual corner. Ties go to bottom, top, left, right in that order.
PanelEdge PanelEdgeOf(const platform::ScreenAreas& areas);

// Where a popup of that size goes: the corner of the work area next to the panel, right-hand for
// a panel at the bottom, top or right, bottom-left for one on the left. With clip, a popup higher
// than the work area is cut to its height.
platform::Rect PopupPlace(PanelEdge edge, const platform::Rect& work, int width, int height,
                          bool clip);

// The animation for a popup's animation code: 1 slide from the panel, 2 fade, 4 grow from the
// centre, 8 slide diagonally, 17 and 24 roll as 1 and 8 do; anything else none. Showing moves
// away from the panel's edge, hiding back towards it.
platform::PopupAnimation PopupAnimationFor(int32_t code, PanelEdge edge, bool show);

// One notice in the corner of the screen: shows its page, stays its display time (0: until
// closed), stays longer while the pointer rests on it, then goes with its animation.
class NotificationPopup final : private platform::MessageTarget {
public:
    static constexpr uint32_t kDisplayTimer = 19671;
    static constexpr uint32_t kHoverTimer = 19672;
    static constexpr std::chrono::milliseconds kHoverPoll{50};
    static constexpr std::chrono::milliseconds kAnimationTime{400};
    static constexpr int kLayoutWidth = 200;

    // Loop thread. Shows the popup at once.
    NotificationPopup(platform::Loop& loop, platform::UiToolkit& toolkit,
                      std::unique_ptr<platform::PopupWindow> window, const std::string& page,
                      int32_t animation, std::chrono::milliseconds display_time);
    ~NotificationPopup();

    // Loop thread. Hides with the animation and ends the popup.
    void Close();
    // True once the popup has gone.
    bool Gone() const { return window_ == nullptr; }

private:
    void OnMessage(platform::Message& message) override;
    void ShowAnimated(bool show, bool clip);
    void HideAndEnd();

    platform::Loop& loop_;
    platform::UiToolkit& toolkit_;
    std::unique_ptr<platform::PopupWindow> window_;
    int32_t animation_;
    bool stay_while_hovered_ = true;
    platform::MessageWindow timers_;
};

// The popups open at one time; each places itself in the same corner, the newest on top.
class PopupStack {
public:
    PopupStack(platform::Loop& loop, platform::UiToolkit& toolkit)
        : loop_(loop), toolkit_(toolkit) {}

    // Loop thread. False, and nothing shown, for an empty page or when no window can be made.
    bool Open(const std::string& page, int32_t animation, std::chrono::milliseconds display_time);
    // The popups still shown.
    size_t Count() const;

private:
    platform::Loop& loop_;
    platform::UiToolkit& toolkit_;
    std::vector<std::unique_ptr<NotificationPopup>> popups_;
};

}  // namespace torvex
