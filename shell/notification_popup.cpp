#include "shell/notification_popup.h"

#include <algorithm>
#include <array>

namespace torvex {

using platform::PopupAnimation;
using platform::Rect;

PanelEdge PanelEdgeOf(const platform::ScreenAreas& areas) {
    const Rect& m = areas.monitor;
    const Rect& w = areas.work;
    const std::array<std::pair<PanelEdge, int>, 4> strips{{
        {PanelEdge::kBottom, m.bottom - w.bottom},
        {PanelEdge::kTop, w.top - m.top},
        {PanelEdge::kLeft, w.left - m.left},
        {PanelEdge::kRight, m.right - w.right},
    }};
    PanelEdge edge = PanelEdge::kBottom;
    int widest = 0;
    for (const auto& strip : strips) {
        if (strip.second > widest) {
            edge = strip.first;
            widest = strip.second;
        }
    }
    return edge;
}

Rect PopupPlace(PanelEdge edge, const Rect& work, int width, int height, bool clip) {
    if (clip && height > work.Height()) {
        height = work.Height();
    }
    int left = work.right - width;
    int top = work.bottom - height;
    if (edge == PanelEdge::kTop) {
        top = work.top;
    } else if (edge == PanelEdge::kLeft) {
        left = work.left;
    }
    return {left, top, left + width, top + height};
}

PopupAnimation PopupAnimationFor(int32_t code, PanelEdge edge, bool show) {
    const bool roll = code == 17 || code == 24;
    const int32_t base = roll ? code - 16 : code;
    PopupAnimation animation;
    const int way = show ? 1 : -1;
    switch (base) {
        case 1:
            animation.kind = roll ? PopupAnimation::Kind::kRoll : PopupAnimation::Kind::kSlide;
            switch (edge) {
                case PanelEdge::kBottom:
                    animation.vertical = -way;
                    break;
                case PanelEdge::kTop:
                    animation.vertical = way;
                    break;
                case PanelEdge::kLeft:
                    animation.horizontal = way;
                    break;
                case PanelEdge::kRight:
                    animation.horizontal = -way;
                    break;
                case PanelEdge::kNone:
                    break;
            }
            break;
        case 2:
            animation.kind = PopupAnimation::Kind::kBlend;
            break;
        case 4:
            animation.kind = PopupAnimation::Kind::kCentre;
            break;
        case 8:
            animation.kind = roll ? PopupAnimation::Kind::kRoll : PopupAnimation::Kind::kSlide;
            switch (edge) {
                case PanelEdge::kBottom:
                case PanelEdge::kRight:
                    animation.vertical = -way;
                    animation.horizontal = -way;
                    break;
                case PanelEdge::kTop:
                    animation.vertical = way;
                    animation.horizontal = -way;
                    break;
                case PanelEdge::kLeft:
                    animation.vertical = -way;
                    animation.horizontal = way;
                    break;
                case PanelEdge::kNone:
                    break;
            }
            break;
        default:
            break;
    }
    return animation;
}

NotificationPopup::NotificationPopup(platform::Loop& loop, platform::UiToolkit& toolkit,
                                     std::unique_ptr<platform::PopupWindow> window,
                                     const std::string& page, int32_t animation,
                                     std::chrono::milliseconds display_time)
    : loop_(loop),
      toolkit_(toolkit),
      window_(std::move(window)),
      animation_(animation),
      timers_(loop, *this) {
    window_->LoadPage(page);
    int width = 0;
    int height = 0;
    window_->PageSize(kLayoutWidth, width, height);
    window_->Place({0, 0, width, height});
    ShowAnimated(true, true);
    if (display_time.count() != 0) {
        loop_.SetTimer(timers_.Handle(), kDisplayTimer, display_time,
                       platform::TimerMode::kPeriodic);
    }
}

NotificationPopup::~NotificationPopup() = default;

void NotificationPopup::Close() {
    if (!Gone()) {
        HideAndEnd();
    }
}

void NotificationPopup::OnMessage(platform::Message& message) {
    if (message.id != platform::kTimerMessage || Gone()) {
        return;
    }
    if (message.wparam == kDisplayTimer) {
        loop_.KillTimer(timers_.Handle(), kDisplayTimer);
        if (stay_while_hovered_ && window_->PointerInside()) {
            loop_.SetTimer(timers_.Handle(), kHoverTimer, kHoverPoll,
                           platform::TimerMode::kPeriodic);
            return;
        }
        HideAndEnd();
    } else if (message.wparam == kHoverTimer) {
        if (window_->PointerInside()) {
            return;
        }
        HideAndEnd();
    }
}

void NotificationPopup::ShowAnimated(bool show, bool clip) {
    platform::ScreenAreas areas;
    if (!toolkit_.GetScreenAreas(areas)) {
        window_->Show(show, {}, kAnimationTime);
        return;
    }
    const PanelEdge edge = PanelEdgeOf(areas);
    if (show) {
        const Rect now = window_->Placed();
        window_->Place(PopupPlace(edge, areas.work, now.Width(), now.Height(), clip));
    }
    window_->Show(show, PopupAnimationFor(animation_, edge, show), kAnimationTime);
}

void NotificationPopup::HideAndEnd() {
    loop_.KillTimer(timers_.Handle(), kDisplayTimer);
    loop_.KillTimer(timers_.Handle(), kHoverTimer);
    ShowAnimated(false, false);
    window_.reset();
}

bool PopupStack::Open(const std::string& page, int32_t animation,
                      std::chrono::milliseconds display_time) {
    std::erase_if(popups_, [](const auto& popup) { return popup->Gone(); });
    if (page.empty()) {
        return false;
    }
    auto window = toolkit_.CreatePopupWindow();
    if (!window) {
        return false;
    }
    popups_.push_back(std::make_unique<NotificationPopup>(loop_, toolkit_, std::move(window), page,
                                                          animation, display_time));
    return true;
}

size_t PopupStack::Count() const {
    return static_cast<size_t>(std::count_if(popups_.begin(), popups_.end(),
                                             [](const auto& popup) { return !popup->Gone(); }));
}

}  // namespace torvex
