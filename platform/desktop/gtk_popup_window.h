#pragma once

#include <memory>

#include "platform/html_view.h"
#include "platform/popup_window.h"

namespace torvex::platform {

// A GTK pop-up window (override-redirect: no decoration, no taskbar entry, no focus, above the
// managed windows) with a thin border around an HTML view. Blend fades through the window's
// opacity when a compositor runs; the other animations show and hide at once. A window destroyed
// while it fades out finishes fading first.
class GtkPopupWindow : public PopupWindow {
public:
    explicit GtkPopupWindow(std::unique_ptr<HtmlView> view);
    ~GtkPopupWindow() override;

    void LoadPage(const std::string& html) override;
    void PageSize(int layout_width, int& width, int& height) override;
    void Place(const Rect& rect) override;
    Rect Placed() const override;
    void Show(bool shown, const PopupAnimation& animation, std::chrono::milliseconds time) override;
    bool IsShown() const override;
    bool PointerInside() const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The primary monitor (else the first) and its work area; false without a display.
bool GetDesktopScreenAreas(ScreenAreas& areas);

}  // namespace torvex::platform
