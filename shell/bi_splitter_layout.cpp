#include "shell/bi_splitter_layout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace torvex {
namespace {

using platform::Rect;
using platform::SplitterGlyph;

int BorderWidth(uint32_t pane_style) {
    return static_cast<int>(pane_style & kPaneBorderMask);
}

int CaptionBorder(uint32_t pane_style) {
    return static_cast<int>((pane_style & kPaneCaptionBorderMask) >> 2);
}

// 0x30 names no caption size, so such a pane gets no caption at all.
int CaptionTextHeight(uint32_t pane_style, const SplitterMetrics& metrics) {
    switch (pane_style & kPaneCaptionMask) {
        case kPaneSmallCaption:
            return metrics.small_caption_height;
        case kPaneLargeCaption:
            return metrics.caption_height;
        default:
            return 0;
    }
}

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return a;
    }
    const long long product = static_cast<long long>(a) * b;
    const long long magnitude = (std::llabs(product) + std::llabs(c) / 2) / std::llabs(c);
    const long long result = (product < 0) != (c < 0) ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(result, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

}  // namespace

BiSplitterLayout::BiSplitterLayout(uint32_t style, SplitterMetrics metrics)
    : style_(style), metrics_(metrics) {}

int BiSplitterLayout::ExtentOf(const Rect& rect) const {
    return Stacked() ? rect.Height() : rect.Width();
}

void BiSplitterLayout::CalcPaneLayout(int index, const Rect& rect) {
    SplitterPane& pane = panes_[index];
    pane.pane_rect = rect;
    const int b = BorderWidth(pane.style);
    const int m = CaptionBorder(pane.style);
    const int h = CaptionTextHeight(pane.style, metrics_);

    pane.caption_rect = {};
    pane.close_button.rect = {};
    if (h != 0) {
        Rect& caption = pane.caption_rect;
        caption.top = rect.top + b;
        caption.bottom = caption.top + (ThreeD() ? 2 * m : m) + h;
        caption.left = rect.left + b;
        caption.right = rect.right - b;
        if ((pane.style & kPaneCloseButton) != 0 && caption.Width() - 2 * m >= h) {
            Rect& button = pane.close_button.rect;
            button.right = caption.right - m;
            button.left = button.right - h;
            button.top = caption.top + (ThreeD() ? m : 0);
            button.bottom = button.top + h;
        }
    }
    pane.window_rect = {rect.left + b, rect.top + b + pane.caption_rect.Height(), rect.right - b,
                        rect.bottom - b};
}

void BiSplitterLayout::LayoutSplit(const Rect& client) {
    if (client.IsEmpty()) {
        return;
    }
    const int extent = ExtentOf(client);
    if (total_extent_ == 0) {
        saved_extent_ = first_extent_;
        total_extent_ = extent;
    }
    switch (style_ & kSplitResizeMask) {
        case kSplitKeepSecond:
            first_extent_ = saved_extent_ - total_extent_ + extent;
            saved_extent_ = first_extent_;
            total_extent_ = extent;
            break;
        case kSplitKeepProportion:
            first_extent_ = MulDiv(saved_extent_, extent, total_extent_);
            break;
        default:
            break;
    }
    // Both limits are applied in turn, so when they conflict the upper one wins.
    first_extent_ = std::max(first_extent_, 2 * BorderWidth(panes_[0].style));
    first_extent_ = std::min(first_extent_, extent - 2 * BorderWidth(panes_[1].style) - bar_width_);

    const int e = first_extent_;
    const int w = bar_width_;
    if (Stacked()) {
        CalcPaneLayout(0, {client.left, client.top, client.right, e});
        CalcPaneLayout(1, {client.left, e + w, client.right, client.bottom});
        SetBarRect({0, e, client.Width(), e + w});
    } else {
        CalcPaneLayout(0, {client.left, client.top, e, client.bottom});
        CalcPaneLayout(1, {e + w, client.top, client.right, client.bottom});
        SetBarRect({e, 0, e + w, client.Height()});
    }
    bar_shown_ = true;
}

void BiSplitterLayout::SetBarRect(const Rect& bar) {
    bar_ = bar;
    const SplitterMetrics& m = metrics_;
    for (int i = 0; i < 2; ++i) {
        Rect& button = bar_buttons_[i].rect;
        if ((panes_[i].style & kPaneBarButtonMask) == 0) {
            button = {};
        } else if (Stacked()) {
            const int x = bar.Width() / 2 + (3 * i - 2) * m.button_width;
            button = {x, bar.top, x + m.button_width, bar.bottom};
        } else {
            const int y = bar.Height() / 2 + 3 * i * m.button_height - 2 * m.button_width;
            button = {bar.left, y, bar.right, y + m.button_height};
        }
    }
}

void BiSplitterLayout::RecalcLayout(const Rect& client) {
    const SplitterPane& p0 = panes_[0];
    const SplitterPane& p1 = panes_[1];
    const bool both_collapsed = p0.collapsed && p1.collapsed;
    if (!p0.visible && !p1.visible) {
        if (!both_collapsed) {
            bar_shown_ = false;
        }
        return;
    }
    if (!p0.visible || !p1.visible) {
        CalcPaneLayout(p0.visible ? 0 : 1, client);
        bar_shown_ = false;
        return;
    }
    if (both_collapsed) {
        return;
    }
    if (!p0.collapsed && !p1.collapsed) {
        LayoutSplit(client);
        return;
    }
    // One pane collapsed: the bar goes to its edge and the other pane takes the rest. Nothing of
    // the collapsed pane is laid out, so it comes back with the rectangles it had.
    const int w = bar_width_;
    if (p1.collapsed && !Stacked()) {
        SetBarRect({client.right - w, 0, client.right, client.Height()});
        CalcPaneLayout(0, {client.left, client.top, client.right - w, client.bottom});
    } else if (p1.collapsed) {
        SetBarRect({0, client.bottom - w, client.Width(), client.bottom});
        CalcPaneLayout(0, {client.left, client.top, client.right, client.bottom - w});
    } else if (!Stacked()) {
        SetBarRect({0, 0, w, client.Height()});
        CalcPaneLayout(1, {client.left + w, client.top, client.right, client.bottom});
    } else {
        SetBarRect({0, 0, client.Width(), w});
        CalcPaneLayout(1, {client.left, client.top + w, client.right, client.bottom});
    }
    bar_shown_ = true;
}

void BiSplitterLayout::SetFirstPaneSize(int pixels, const Rect& client) {
    first_extent_ = pixels;
    saved_extent_ = pixels;
    total_extent_ = ExtentOf(client);
}

int BiSplitterLayout::HitTest(int x, int y) const {
    for (int i = 0; i < 2; ++i) {
        const SplitterPane& pane = panes_[i];
        if (pane.visible && !pane.collapsed && pane.close_button.rect.Contains(x, y)) {
            return kHitCloseButton0 + i;
        }
    }
    if (!bar_shown_) {
        return kHitNothing;
    }
    for (int i = 0; i < 2; ++i) {
        if (bar_buttons_[i].rect.Contains(x, y)) {
            return kHitBarButton0 + i;
        }
    }
    return bar_.Contains(x, y) ? kHitBar : kHitNothing;
}

SplitterGlyph BiSplitterLayout::BarGlyph(int index) const {
    // A collapsed pane shows its partner's arrow.
    const bool first_look = (index == 0) != panes_[index].collapsed;
    if (Stacked()) {
        return first_look ? SplitterGlyph::kDownArrow : SplitterGlyph::kUpArrow;
    }
    return first_look ? SplitterGlyph::kLeftArrow : SplitterGlyph::kRightArrow;
}

}  // namespace torvex
