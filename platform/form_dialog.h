#pragma once

#include <string>
#include <vector>

#include "platform/child_window.h"
#include "platform/rect.h"

namespace torvex::platform {

// The result of a dialog closed without a button of its own (close button, Escape).
inline constexpr int kDialogCancel = 2;
inline constexpr int kDialogOk = 1;

// One control of a form dialog, placed in pixels of the dialog's inside.
struct FormControl {
    enum class Kind { kLabel, kEdit, kList, kButton };

    int id = 0;
    Kind kind = Kind::kLabel;
    std::string text;  // a label's or button's text, an edit's first value
    Rect rect;
    bool default_button = false;  // Enter presses it
};

// A modal dialog of labels, one-line edits, list boxes and buttons. User-interface thread only.
class FormDialog {
public:
    class Listener {
    public:
        virtual ~Listener() = default;

        // Before the dialog shows; an End here closes it before it is seen.
        virtual void OnInitDialog() {}
        virtual void OnButton(int /*id*/) {}
        // The user chose a list's entry by a click or by keys.
        virtual void OnListSelect(int /*id*/) {}
        // The user double-clicked a list's entry.
        virtual void OnListActivate(int /*id*/) {}
    };

    virtual ~FormDialog() = default;

    // Shows the dialog over the owner's window (owner may be null) and handles events until End,
    // whose result it returns; closing the window gives kDialogCancel.
    virtual int RunModal(ChildWindow* owner, const std::string& title, int width, int height,
                         const std::vector<FormControl>& controls, Listener& listener) = 0;
    virtual void End(int result) = 0;

    // For labels, edits and buttons.
    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string Text(int id) const = 0;

    // For lists; index -1 selects nothing.
    virtual void SetListItems(int id, const std::vector<std::string>& items) = 0;
    virtual void SelectListItem(int id, int index) = 0;
    virtual int SelectedListItem(int id) const = 0;
    virtual std::string ListItem(int id, int index) const = 0;

    // Shows the wait pointer over the dialog while busy.
    virtual void SetBusy(bool busy) = 0;
};

}  // namespace torvex::platform
