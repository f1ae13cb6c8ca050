#pragma once

#include <memory>

#include "platform/frame.h"

namespace torvex::platform {

// A GTK top-level window. Shown for the first time over a window of another copy of the program,
// it goes beside that window instead.
class DesktopFrame : public Frame {
public:
    DesktopFrame();
    ~DesktopFrame() override;

    void SetListener(Listener* listener) override;
    void SetTitle(const std::string& title) override;
    void SetContent(ChildWindow& content) override;
    void SetMenuBar(const std::vector<MenuItem>& menus) override;
    void SetResizable(bool resizable) override;
    void SetCaptionless(bool stay_on_top) override;
    void SetModal(bool modal) override;
    void SetCloseOnEscape(bool on) override;
    void SetMenuShortcuts(bool on) override;
    void SetMinimumSize(int width, int height) override;
    void SetBounds(const Rect& bounds) override;
    Rect Bounds() const override;
    Rect Desktop() const override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const override;

private:
    struct Impl;

    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
