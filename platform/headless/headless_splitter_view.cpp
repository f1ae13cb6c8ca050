#include "platform/headless/headless_splitter_view.h"

#include <algorithm>

namespace torvex::platform {

void HeadlessSplitterView::AddChild(ChildWindow& child) {
    if (PlacementOf(child) == nullptr) {
        children_.push_back({&child, {}});
    }
}

void HeadlessSplitterView::RemoveChild(ChildWindow& child) {
    std::erase_if(children_, [&](const Child& entry) { return entry.window == &child; });
}

void HeadlessSplitterView::PlaceChild(ChildWindow& child, const Rect& rect) {
    for (Child& entry : children_) {
        if (entry.window == &child) {
            entry.rect = rect;
            child.Placed(rect);
            return;
        }
    }
}

const Rect* HeadlessSplitterView::PlacementOf(const ChildWindow& child) const {
    for (const Child& entry : children_) {
        if (entry.window == &child) {
            return &entry.rect;
        }
    }
    return nullptr;
}

void HeadlessSplitterView::Redraw() {
    ++redraws_;
    paint_.clear();
    if (listener_ != nullptr) {
        listener_->OnViewPaint(paint_);
    }
}

void HeadlessSplitterView::Resize(int width, int height) {
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    if (listener_ != nullptr) {
        listener_->OnViewSize(width, height);
    }
}

void HeadlessSplitterView::Press(int x, int y) {
    if (listener_ != nullptr) {
        listener_->OnViewButtonDown(x, y);
    }
}

void HeadlessSplitterView::Release(int x, int y) {
    if (listener_ != nullptr) {
        listener_->OnViewButtonUp(x, y);
    }
}

void HeadlessSplitterView::Move(int x, int y) {
    if (listener_ != nullptr) {
        listener_->OnViewMouseMove(x, y);
    }
}

void HeadlessSplitterView::Leave() {
    if (listener_ != nullptr) {
        listener_->OnViewMouseLeave();
    }
}

void HeadlessSplitterView::LoseCapture() {
    if (listener_ != nullptr) {
        listener_->OnViewCaptureLost();
    }
}

}  // namespace torvex::platform
