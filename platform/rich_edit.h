#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bitmap.h"
#include "platform/child_window.h"
#include "platform/rich_text.h"

namespace torvex::platform {

// The mouse over a link.
enum class LinkMouse { kLeftDown, kLeftUp, kRightDown, kMove };

// A mouse event over a link: the link's characters, and the address a document gave it (empty
// for an address found in the text itself).
struct LinkEvent {
    LinkMouse mouse = LinkMouse::kMove;
    TextSpan span;
    std::string address;
};

// The keys whose presses a text control offers its listener first.
enum class EditKey {
    kLeft,
    kUp,
    kRight,
    kDown,
    kHome,
    kEnd,
    kPageUp,
    kPageDown,
    kBackspace,
    kTab,
    kEnter
};

// A multi-line text control with character formats, links and inline pictures, over the
// program's own rich-text model: what it shows reads back as a RichText. Positions count
// characters as RichText does. The format of text put in without one (typed, or plain text
// replacing the selection) is the typing format: the one last set with an empty selection, or
// else the format at the selection's start, never a link's. User-interface thread only.
class RichEdit : public ChildWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;

        virtual void OnLink(const LinkEvent& /*event*/) {}
        // Any key pressed in the control, before OnKeyDown and before the control acts on it.
        virtual void OnAnyKeyDown() {}
        // A press of one of the keys, before the control acts on it; true swallows it.
        virtual bool OnKeyDown(EditKey /*key*/) { return false; }
        // The right button was pressed inside the control (it goes on to the control).
        virtual void OnRightButtonDown() {}
    };

    virtual void SetListener(Listener* listener) = 0;

    // A read-only control takes no typing; the program still changes it.
    virtual void SetReadOnly(bool read_only) = 0;
    // The most characters the user can bring in by typing or pasting.
    virtual void SetTextLimit(int32_t characters) = 0;
    // Shows web and mail addresses in the text (FindWebLinks) as links.
    virtual void SetAutoLinks(bool on) = 0;
    // The background colour, 0xRRGGBB (white until set).
    virtual void SetBackground(uint32_t color) = 0;
    virtual uint32_t Background() const = 0;
    virtual void Focus() = 0;

    virtual int32_t TextLength() const = 0;
    // last < 0 stands for the end; positions are clamped to the content.
    virtual void SetSelection(int32_t first, int32_t last) = 0;
    virtual TextSpan Selection() const = 0;

    // The selection's format as RichText::FormatOf reports it; with an empty selection the
    // typing format, with every item.
    virtual uint32_t SelectionFormat(CharFormat& format) const = 0;
    // Sets the items of mask on the selection; with an empty selection, on the typing format.
    virtual void SetSelectionFormat(const CharFormat& format, uint32_t mask) = 0;

    // Each replaces the selection and leaves the caret behind what came in. Plain text takes the
    // typing format.
    virtual void ReplaceSelection(std::string_view text) = 0;
    virtual void ReplaceSelection(const RichText& text) = 0;
    virtual void InsertPicture(const Bitmap& picture) = 0;

    virtual RichText Content() const = 0;
    // Replaces everything; the caret goes to the start.
    virtual void SetContent(const RichText& text) = 0;
    virtual std::string TextRange(int32_t first, int32_t last) const = 0;

    // Scrolls until the last line is in view.
    virtual void ScrollToEnd() = 0;
    virtual bool IsEndVisible() const = 0;
};

}  // namespace torvex::platform
