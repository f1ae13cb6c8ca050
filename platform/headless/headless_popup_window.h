#pragma once

#include <memory>
#include <vector>

#include "platform/popup_window.h"

namespace torvex::platform {

// What a display-free popup was told, kept after the popup is gone so that a test can look.
struct HeadlessPopupState {
    std::string page;
    Rect placed;
    bool shown = false;
    bool destroyed = false;
    bool pointer_inside = false;
    // The animations of every Show, in order.
    std::vector<PopupAnimation> shows;
    std::vector<PopupAnimation> hides;
};

// A popup that lays every page out at the height the state's owner gives.
class HeadlessPopupWindow : public PopupWindow {
public:
    HeadlessPopupWindow(std::shared_ptr<HeadlessPopupState> state, int page_height)
        : state_(std::move(state)), page_height_(page_height) {}
    ~HeadlessPopupWindow() override {
        state_->shown = false;
        state_->destroyed = true;
    }

    void LoadPage(const std::string& html) override { state_->page = html; }
    void PageSize(int layout_width, int& width, int& height) override {
        width = layout_width;
        height = page_height_;
    }
    void Place(const Rect& rect) override { state_->placed = rect; }
    Rect Placed() const override { return state_->placed; }
    void Show(bool shown, const PopupAnimation& animation,
              std::chrono::milliseconds /*time*/) override {
        state_->shown = shown;
        (shown ? state_->shows : state_->hides).push_back(animation);
    }
    bool IsShown() const override { return state_->shown; }
    bool PointerInside() const override { return state_->pointer_inside; }

private:
    std::shared_ptr<HeadlessPopupState> state_;
    int page_height_;
};

}  // namespace torvex::platform
