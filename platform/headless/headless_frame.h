#pragma once

#include <string>
#include <vector>

#include "platform/frame.h"

namespace torvex::platform {

// A frame without a display: it remembers what it was told, and a test plays the user's part.
class HeadlessFrame : public Frame {
public:
    explicit HeadlessFrame(Rect desktop = {0, 0, 1280, 1024}) : desktop_(desktop) {}

    void SetListener(Listener* listener) override { listener_ = listener; }
    void SetTitle(const std::string& title) override { title_ = title; }
    void SetContent(ChildWindow& content) override { content_ = &content; }
    void SetMenuBar(const std::vector<MenuItem>& menus) override { menus_ = menus; }
    void SetResizable(bool resizable) override { resizable_ = resizable; }
    void SetCaptionless(bool stay_on_top) override {
        captionless_ = true;
        stay_on_top_ = stay_on_top;
    }
    void SetModal(bool modal) override { modal_ = modal; }
    void SetCloseOnEscape(bool on) override { close_on_escape_ = on; }
    void SetMenuShortcuts(bool on) override { menu_shortcuts_ = on; }
    void SetMinimumSize(int width, int height) override { minimum_size_ = {0, 0, width, height}; }
    void SetBounds(const Rect& bounds) override { bounds_ = bounds; }
    Rect Bounds() const override { return bounds_; }
    Rect Desktop() const override { return desktop_; }
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    bool IsVisible() const override { return visible_; }

    // The user's actions.
    void RequestClose();
    // Esc in the window: a close request when the window takes Esc for one.
    void PressEscape();
    void ChooseMenuCommand(uint32_t command);
    // A shortcut pressed in the window ("Ctrl+Z"): its menu entry is chosen when the window takes
    // its menu's shortcuts. False when nothing was chosen.
    bool PressShortcut(const std::string& shortcut);

    const std::string& title() const { return title_; }
    ChildWindow* content() const { return content_; }
    const std::vector<MenuItem>& menus() const { return menus_; }
    bool resizable() const { return resizable_; }
    bool captionless() const { return captionless_; }
    bool stay_on_top() const { return stay_on_top_; }
    bool modal() const { return modal_; }
    const Rect& minimum_size() const { return minimum_size_; }

private:
    Listener* listener_ = nullptr;
    Rect desktop_;
    std::string title_;
    ChildWindow* content_ = nullptr;
    std::vector<MenuItem> menus_;
    bool resizable_ = true;
    bool captionless_ = false;
    bool stay_on_top_ = false;
    bool modal_ = false;
    bool close_on_escape_ = false;
    bool menu_shortcuts_ = false;
    Rect minimum_size_;
    Rect bounds_;
    bool visible_ = false;
};

}  // namespace torvex::platform
