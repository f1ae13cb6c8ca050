#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_window.h"
#include "platform/rect.h"

namespace torvex::platform {

struct FormField {
    std::string name;
    std::string value;

    bool operator==(const FormField&) const = default;
};

// One form submission: the form's fields in document order (a field name may occur more than
// once), then the value of the pressed submit button under the name "submit". The button also
// appears under its own name, in its place, when it has one.
using FormFields = std::vector<FormField>;

// One form field of the page a view shows; 0 is none. Valid until the view loads another page.
using FieldId = uint32_t;

// What a view shows before it is given a page: a background that fades from light blue at the top
// to white at the bottom.
inline constexpr std::string_view kBlankPage =
    "<html><head><style>html{min-height:100%;background:linear-gradient(rgb(199,211,247),"
    "rgb(255,255,255))}</style></head><body>&nbsp;</body></html>";

// Shows one HTML page. The view never follows a link or submits a form on its own: it reports them
// to its listener, whose code decides. The page's own scripts never run. A text field the page
// marks autofocus takes the keyboard, with the view, as the page shows. It sits in a frame or in
// a pane, and is shown until hidden.
class HtmlView : public ChildWindow {
public:
    // Called on the user-interface thread.
    class Listener {
    public:
        virtual ~Listener() = default;

        // A left click on a link; href is the link's attribute text as the page wrote it.
        virtual void OnLinkClicked(const std::string& /*href*/, ScreenPoint /*where*/) {}
        // A right click on a link.
        virtual void OnLinkMenu(const std::string& /*href*/, ScreenPoint /*where*/) {}
        virtual void OnFormSubmitted(const FormFields& /*fields*/) {}
        // A character key pressed anywhere in the view, before the view acts on it: 8 Backspace,
        // 13 Enter, or a printable ASCII character. True consumes it, so it is not typed. Enter
        // in a multi-line field is not reported: it starts a new line there. Enter left alone
        // elsewhere acts as in a browser: a single-line field sends its form as the form's first
        // enabled submit button would, a focused link or button is followed or pressed.
        virtual bool OnCharKey(char /*ch*/) { return false; }
    };

    // The listener must outlive the view or be replaced first; null stops the reports.
    virtual void SetListener(Listener* listener) = 0;

    // Shows a page; the character filters of the previous page are forgotten.
    virtual void LoadHtml(const std::string& html) = 0;

    virtual void SetScrollbars(bool on) = 0;

    // Submits the first form of that name as if its first enabled submit button was pressed; the
    // fields reach Listener::OnFormSubmitted. Nothing happens when the page has no such form.
    virtual void SubmitForm(const std::string& form_name) = 0;

    // Scrolls to the anchor (<a name=...>, or else the element with that id) once the page shows.
    virtual void GotoAnchor(const std::string& anchor) = 0;

    // The field of that name (the first one) in the first form of that name; 0 when there is none.
    virtual FieldId FindField(const std::string& form_name,
                              const std::string& field_name) const = 0;

    // None of these characters can be typed or pasted into the field; a paste keeps the rest of its
    // text. Lasts until the next page.
    virtual void SetRejectedChars(FieldId field, const std::string& rejected) = 0;

    // For tests that drive the program from outside: from now on, whenever what the view shows may
    // have moved, `report` gets where the page's links and form controls lie, as lines of fields
    // apart by tabs. The first is "view", the X window of the view's top-level window, and the
    // view's left, top, width and height in that window. Then "focus", 1 while the page has the
    // keyboard (else 0), and the tag, form name and name of the page's focused element. Then one
    // line for each link and form control: its tag, its box in the view (left, top, width,
    // height), and its attributes as "name=value" ("href", "name", "type", "value", "title",
    // "id", "class", "data-link", "form" the name of its form, "checked" 1 or 0 for a check box
    // or a radio button, and "text" the start of its text). A view without a display reports
    // nothing.
    virtual void ReportLayout(std::function<void(const std::string& layout)> report) = 0;

    // Shows the child over the page, at rect in the view's coordinates, whatever page is loaded,
    // until the view goes; the child must outlive the view or leave it first (a second PlaceOver
    // moves it, and a child destroyed first leaves by itself on the desktop).
    virtual void PlaceOver(ChildWindow& child, const Rect& rect) = 0;
};

}  // namespace torvex::platform
