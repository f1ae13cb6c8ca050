#include "platform/desktop/x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include "platform/log.h"

namespace torvex::platform {

X11Selection::X11Selection(_XDisplay* display, unsigned long window)
    : display_(display), window_(window) {
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    incr_ = XInternAtom(display_, "INCR", False);
    property_ = XInternAtom(display_, "TORVEX_CLIPBOARD", False);
    int error_base = 0;
    if (XFixesQueryExtension(display_, &fixes_event_base_, &error_base) != False) {
        XFixesSelectSelectionInput(display_, window_, clipboard_,
                                   XFixesSetSelectionOwnerNotifyMask);
    } else {
        fixes_event_base_ = -1;
        LogLine("the X server does not tell of clipboard changes: copied text is not shared");
    }
}

void X11Selection::Own(const std::string& text) {
    owned_ = text.substr(0, kMaxText);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    owning_ = XGetSelectionOwner(display_, clipboard_) == window_;
}

bool X11Selection::Handle(const XEvent& event, std::optional<std::string>& copied) {
    if (fixes_event_base_ >= 0 && event.type == fixes_event_base_ + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        // The clipboard's own text, put there for a viewer, is not sent back.
        if (notice.selection == clipboard_ && notice.owner != None && notice.owner != window_) {
            Request(utf8_, notice.selection_timestamp);
        }
        return true;
    }
    switch (event.type) {
        case SelectionRequest:
            Answer(event);
            return true;
        case SelectionNotify:
            Fetch(event, copied);
            return true;
        case SelectionClear:
            owning_ = false;
            return true;
        default:
            return false;
    }
}

void X11Selection::Request(unsigned long target, unsigned long time) {
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, time);
}

void X11Selection::Fetch(const XEvent& event, std::optional<std::string>& copied) {
    const XSelectionEvent& answer = event.xselection;
    if (answer.requestor != window_ || answer.selection != clipboard_) {
        return;
    }
    if (answer.property == None) {
        // A program without UTF-8 text may still have Latin-1.
        if (answer.target == utf8_) {
            Request(XA_STRING, answer.time);
        }
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int read = XGetWindowProperty(display_, window_, property_, 0, kMaxText / 4, True,
                                        AnyPropertyType, &type, &format, &items, &after, &data);
    if (read == Success && type != incr_ && format == 8 && after == 0 && data != nullptr) {
        copied = std::string(reinterpret_cast<const char*>(data), items);
    } else if (read == Success) {
        LogLine("copied text too long to share, or of no text type: not sent");
    }
    if (data != nullptr) {
        XFree(data);
    }
    XDeleteProperty(display_, window_, property_);
}

void X11Selection::Answer(const XEvent& event) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // Clients of old put no property in their request: the target names it then.
    const Atom property = request.property != None ? request.property : request.target;
    const long largest = 4 * std::max(XExtendedMaxRequestSize(display_), XMaxRequestSize(display_));
    if (owning_ && request.selection == clipboard_) {
        if (request.target == targets_) {
            const Atom offered[] = {targets_, utf8_, XA_STRING, text_};
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 4);
            reply.xselection.property = property;
        } else if ((request.target == utf8_ || request.target == XA_STRING ||
                    request.target == text_) &&
                   static_cast<long>(owned_.size()) < largest - 1024) {
            const Atom type = request.target == utf8_ ? utf8_ : XA_STRING;
            XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(owned_.data()),
                            static_cast<int>(owned_.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
}

}  // namespace torvex::platform
