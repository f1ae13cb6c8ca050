#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_window.h"
#include "platform/rect.h"

namespace torvex::platform {

// The rectangle of that size centred on the desktop, halves rounded towards zero.
Rect CenteredOn(const Rect& desktop, int width, int height);

// One entry of a menu bar. "&" marks the mnemonic letter ("&&" is a plain "&"), and a tab starts
// the shortcut text, which is not shown. An empty label is a separator. A disabled entry is
// grayed and cannot be chosen.
struct MenuItem {
    std::string label;
    uint32_t command = 0;
    std::vector<MenuItem> items;  // not empty: the entry opens this submenu
    bool enabled = true;
    bool checked = false;  // the current one of a choice (a presence, a skin), shown marked

    bool operator==(const MenuItem&) const = default;
};

// The command of the enabled entry, searched through the submenus, whose shortcut text (after the
// tab) is `shortcut` ("Ctrl+Z", "Shift+Del"), letters in either case; 0 when there is none.
uint32_t ShortcutCommand(const std::vector<MenuItem>& menus, std::string_view shortcut);

// A top-level window that hosts one window. It never closes itself: a close request goes to its
// listener, and the window goes away when its owner destroys the object.
class Frame {
public:
    // Called on the user-interface thread.
    class Listener {
    public:
        virtual ~Listener() = default;

        // The user asked to close the window (its close button or the window manager).
        virtual void OnCloseRequest() {}
        virtual void OnMenuCommand(uint32_t /*command*/) {}
        // The window is gone from the screen without being asked (another program destroyed
        // it): it shows nothing any more, and its owner ends it, by default as if it had asked
        // to close.
        virtual void OnWindowLost() { OnCloseRequest(); }
    };

    virtual ~Frame() = default;

    virtual void SetListener(Listener* listener) = 0;
    virtual void SetTitle(const std::string& title) = 0;

    // The content fills the frame below the menu bar; it must outlive its place in the frame.
    virtual void SetContent(ChildWindow& content) = 0;

    // An empty list takes the menu bar away.
    virtual void SetMenuBar(const std::vector<MenuItem>& menus) = 0;

    // A frame that is not resizable has no sizing border and cannot be maximized.
    virtual void SetResizable(bool resizable) = 0;
    // A small box of the program's own: no caption, no sizing border, no taskbar button, a thin
    // line around it; stay_on_top keeps it in front of every other window.
    virtual void SetCaptionless(bool stay_on_top) = 0;
    // While a modal frame is shown, the program's other windows take no input.
    virtual void SetModal(bool modal) = 0;
    // Esc pressed anywhere in the window asks to close it, as its close button does.
    virtual void SetCloseOnEscape(bool on) = 0;
    // The shortcuts that the menu bar's enabled entries name (ShortcutCommand) choose those
    // entries when pressed anywhere in the window, before the control with the focus sees them.
    virtual void SetMenuShortcuts(bool on) = 0;

    // The user cannot make the inside of the frame smaller than this.
    virtual void SetMinimumSize(int width, int height) = 0;

    // Where the frame is on the screen; its size is that of its inside (menu bar and content). A
    // frame shown for the first time where another copy of the program shows a window goes beside
    // that window instead, as far as the desktop has room.
    virtual void SetBounds(const Rect& bounds) = 0;
    virtual Rect Bounds() const = 0;

    // The rectangle of the primary screen.
    virtual Rect Desktop() const = 0;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;

    void CenterOnDesktop(int width, int height) { SetBounds(CenteredOn(Desktop(), width, height)); }
};

}  // namespace torvex::platform
