/*
 * Watches and captures the X screen over one connection, and passes input and display settings on
 * to helpers that use connections of their own. Impl::Open prepares capture, the event selections,
 * the window table and the first cursor. From then on each WaitForNotices sleeps, hands over
 * clipboard text, drains the queued events through Dispatch and turns what they told into notices.
 * Wake and SetClipboardText reach that wait from other threads, through an eventfd and a text kept
 * under clipboard_lock. The other capture state has no lock, so opening, closing, waiting,
 * capturing and the cursor queries belong on one thread.
 */
#include "platform/desktop/x11_desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <mutex>
#include <unordered_map>

#include "platform/desktop/x11_capture.h"
#include "platform/desktop/x11_connection.h"
#include "platform/desktop/x11_cursor_image.h"
#include "platform/desktop/x11_input.h"
#include "platform/desktop/x11_screen_settings.h"
#include "platform/desktop/x11_selection.h"
#include "platform/log.h"
#include "platform/unique_fd.h"

namespace torvex::platform {
namespace {

// Larger cursor pictures than this are not shown to viewers.
constexpr int kLargestCursor = 256;

}  // namespace

// Holds the state behind X11Desktop, which keeps Xlib's types out of the header. While closed,
// display is null, and the wait and the pointer query test for that.
struct X11Desktop::Impl {
    // Where a top-level window is, with its border.
    struct Place {
        // In root coordinates; right and bottom lie just past the border.
        Rect area;
        bool mapped = false;
    };
    // What the events of one wait told.
    struct Seen {
        // Flags, not counts: a burst of events leads to one round of work once the queue is
        // drained.
        bool damaged = false;
        bool cursor_changed = false;
        bool pointer_moved = false;
        bool display_changed = false;
    };

    bool Open();
    void Close();
    void WatchExtensions();
    void TrackTopLevelWindows();
    void Dispatch(XEvent& event, Seen& seen, DesktopNotices& notices);
    void TrackWindow(const XEvent& event, DesktopNotices& notices);
    void ReportDamage(DesktopNotices& notices);
    void FetchCursor();

    // Made with the object and not in Open, so Wake has a descriptor to write to while the desktop
    // is closed. Non-blocking, so a read with no wake pending returns at once.
    UniqueFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    X11Input input;
    X11ScreenSettings settings;

    // While open: the capture thread's own.
    std::unique_ptr<X11Connection> connection;
    Display* display = nullptr;
    Window root = 0;
    Window helper = 0;
    X11Capture capture;
    std::unique_ptr<X11Selection> selection;
    // The server numbers an extension's events from a base it picks at run time; -1 marks an
    // extension that is not in use.
    int damage_event_base = -1;
    Damage damage = 0;
    XserverRegion damaged_parts = 0;
    int fixes_event_base = -1;
    int randr_event_base = -1;
    int input_opcode = -1;
    std::unordered_map<Window, Place> windows;
    // Raised at each fetch and not reset by Close, so an older handle does not match a newer
    // picture. CurrentCursor gives 0 for no cursor.
    CursorHandle cursor_handle = 0;
    CursorImage cursor;
    bool has_cursor = false;

    std::mutex clipboard_lock;
    // The newest text waiting for the capture thread; a later one replaces it if it has not been
    // taken yet.
    std::optional<std::string> clipboard_text;
};

X11Desktop::X11Desktop() : impl_(std::make_unique<Impl>()) {}

X11Desktop::~X11Desktop() {
    impl_->Close();
}

bool X11Desktop::Impl::Open() {
    Close();
    connection = std::make_unique<X11Connection>();
    display = connection->Get();
    if (display == nullptr || !capture.Open(*connection)) {
        Close();
        return false;
    }
    root = DefaultRootWindow(display);
    // Never mapped, so it does not show; it only gives the selection a window to work with.
    helper = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    selection = std::make_unique<X11Selection>(display, helper);
    WatchExtensions();
    TrackTopLevelWindows();
    // Cursor events tell of changes only, so the picture already showing is fetched here.
    FetchCursor();
    // Waits for the set-up requests and clears their error count, which may include windows that
    // went while they were being listed.
    connection->SyncErrors();
    return true;
}

void X11Desktop::Impl::WatchExtensions() {
    int error_base = 0;
    int major = 0;
    if (XFixesQueryExtension(display, &fixes_event_base, &error_base) == False) {
        fixes_event_base = -1;
        LogLine("the X server has no XFIXES: cursor changes and repaints are not reported");
    } else {
        XFixesSelectCursorInput(display, root, XFixesDisplayCursorNotifyMask);
        if (XDamageQueryExtension(display, &damage_event_base, &error_base) != False) {
            // At this report level an event comes only when the damage goes from empty to
            // non-empty, so ReportDamage must empty it before another can come. The region that
            // receives the parts is an XFIXES object, which is why DAMAGE is tried only once
            // XFIXES is there.
            damage = XDamageCreate(display, root, XDamageReportNonEmpty);
            damaged_parts = XFixesCreateRegion(display, nullptr, 0);
        } else {
            damage_event_base = -1;
            LogLine("the X server has no DAMAGE: changes are found by comparing the screen");
        }
    }
    if (XRRQueryExtension(display, &randr_event_base, &error_base) != False) {
        XRRSelectInput(display, root, RRScreenChangeNotifyMask);
    } else {
        randr_event_base = -1;
    }
    int first_event = 0;
    int minor = 0;
    // The version wanted goes in, and the server's answer comes back in the same variables.
    major = 2;
    if (XQueryExtension(display, "XInputExtension", &input_opcode, &first_event, &error_base) &&
        XIQueryVersion(display, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        // Raw events are selected on the root window and come whichever window the pointer is
        // over.
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, root, &mask, 1);
    } else {
        input_opcode = -1;
        LogLine("the X server has no XInput 2: the pointer's moves are not reported");
    }
}

void X11Desktop::Impl::TrackTopLevelWindows() {
    // Selected before the list is read, so a window created in between is in the events, the list
    // or both. The table is keyed by window, so a second report just overwrites the first.
    XSelectInput(display, root, SubstructureNotifyMask);
    Window root_back = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_back, &parent, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window that goes meanwhile fails here and is left out.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0) {
            // The position is the border's outer corner while the width leaves the border out: x
            // 100, width 300 and border 2 end at 100 + 300 + 4 = 404.
            const int border = 2 * attributes.border_width;
            windows[children[i]] =
                Place{Rect{attributes.x, attributes.y, attributes.x + attributes.width + border,
                           attributes.y + attributes.height + border},
                      attributes.map_state != IsUnmapped};
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
}

void X11Desktop::Impl::Close() {
    if (display == nullptr) {
        connection.reset();
        return;
    }
    if (damage != 0) {
        XDamageDestroy(display, damage);
        XFixesDestroyRegion(display, damaged_parts);
    }
    // The selection goes before the window it was given, and all of them before the connection
    // they use.
    selection.reset();
    XDestroyWindow(display, helper);
    capture.Close();
    windows.clear();
    has_cursor = false;
    damage = 0;
    damaged_parts = 0;
    connection.reset();
    display = nullptr;
}

void X11Desktop::Impl::FetchCursor() {
    if (fixes_event_base < 0) {
        return;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) {
        return;
    }
    // An empty or too large picture leaves no cursor: CurrentCursor then gives 0 and Cursor null.
    has_cursor = image->width > 0 && image->height > 0 && image->width <= kLargestCursor &&
                 image->height <= kLargestCursor;
    if (has_cursor) {
        // Each pixel comes in an unsigned long, of which the low 32 bits are used.
        const std::vector<uint32_t> argb(image->pixels,
                                         image->pixels + image->width * image->height);
        cursor = CursorFromArgb(argb, image->width, image->height, image->xhot, image->yhot);
    }
    ++cursor_handle;
    XFree(image);
}

void X11Desktop::Impl::Dispatch(XEvent& event, Seen& seen, DesktopNotices& notices) {
    if (damage_event_base >= 0 && event.type == damage_event_base + XDamageNotify) {
        seen.damaged = true;
    } else if (fixes_event_base >= 0 && event.type == fixes_event_base + XFixesCursorNotify) {
        seen.cursor_changed = true;
    } else if (randr_event_base >= 0 && event.type == randr_event_base + RRScreenChangeNotify) {
        // Xlib keeps the screen's size on the client side and takes the new one from the event
        // through this call.
        XRRUpdateConfiguration(&event);
        seen.display_changed = true;
    } else if (event.type == GenericEvent && event.xcookie.extension == input_opcode) {
        // The event's data is not fetched: that the pointer moved is enough, and PointerPosition
        // asks the server where it is.
        seen.pointer_moved = true;
    } else {
        std::optional<std::string> copied;
        // The selection sees the remaining events first, and the window table gets those it does
        // not take. A handled event need not bring text, hence the second test.
        if (selection->Handle(event, copied)) {
            if (copied) {
                notices.OnClipboardText(*copied);
            }
        } else {
            TrackWindow(event, notices);
        }
    }
}

void X11Desktop::Impl::TrackWindow(const XEvent& event, DesktopNotices& notices) {
    switch (event.type) {
        case CreateNotify:
            if (event.xcreatewindow.parent == root) {
                const XCreateWindowEvent& created = event.xcreatewindow;
                const int border = 2 * created.border_width;
                // A new window starts unmapped; the MapNotify that comes when it is shown sets the
                // flag.
                windows[created.window] =
                    Place{Rect{created.x, created.y, created.x + created.width + border,
                               created.y + created.height + border},
                          false};
            }
            break;
        case DestroyNotify:
            windows.erase(event.xdestroywindow.window);
            break;
        case MapNotify:
        case UnmapNotify: {
            const auto found =
                windows.find(event.type == MapNotify ? event.xmap.window : event.xunmap.window);
            if (found != windows.end()) {
                found->second.mapped = event.type == MapNotify;
            }
            break;
        }
        case ReparentNotify:
            if (event.xreparent.parent != root) {
                // It is no longer top-level, as when a window manager puts it inside a frame.
                windows.erase(event.xreparent.window);
            }
            break;
        case ConfigureNotify: {
            const XConfigureEvent& configured = event.xconfigure;
            const auto found = windows.find(configured.window);
            // Positions count from the parent, so only reports made through the root fit the
            // table.
            if (configured.event != root || found == windows.end()) {
                break;
            }
            const int border = 2 * configured.border_width;
            const Rect now{configured.x, configured.y, configured.x + configured.width + border,
                           configured.y + configured.height + border};
            Place& place = found->second;
            // Only a move of the same picture can be copied.
            if (place.mapped && now.Width() == place.area.Width() &&
                now.Height() == place.area.Height() && now != place.area) {
                // Passes the new area and the old corner: a window going from 100,50 to 130,50 is
                // given as its area at 130,50 with 100 and 50 as the source.
                notices.OnWindowMoved(now, place.area.left, place.area.top);
            }
            // Kept up for hidden and resized windows too, so the next move is measured from the
            // right place.
            place.area = now;
            break;
        }
        default:
            break;
    }
}

void X11Desktop::Impl::ReportDamage(DesktopNotices& notices) {
    // Moves the gathered damage into damaged_parts and leaves it empty. This comes before the
    // notices, so a repaint from here on raises a new event instead of being lost.
    XDamageSubtract(display, damage, None, damaged_parts);
    int count = 0;
    XRectangle* parts = XFixesFetchRegion(display, damaged_parts, &count);
    for (int i = 0; i < count; ++i) {
        // X gives sizes and Rect takes edges: x 10 with width 20 becomes left 10 and right 30.
        notices.OnAreaChanged(Rect{parts[i].x, parts[i].y, parts[i].x + parts[i].width,
                                   parts[i].y + parts[i].height});
    }
    if (parts != nullptr) {
        XFree(parts);
    }
}

bool X11Desktop::Open() {
    return impl_->Open();
}

void X11Desktop::Close() {
    impl_->Close();
}

ScreenLayout X11Desktop::Layout() {
    return impl_->capture.Layout();
}

bool X11Desktop::ReportsChanges() {
    // Needs both XFIXES and DAMAGE; without them no areas are reported.
    return impl_->damage != 0;
}

void X11Desktop::Capture(const Rect& area, uint8_t* frame) {
    impl_->capture.Capture(area, frame);
}

void X11Desktop::WaitForNotices(DesktopNotices& notices, std::chrono::milliseconds limit) {
    Impl& impl = *impl_;
    if (impl.display == nullptr) {
        return;
    }
    // poll does not send what Xlib has buffered, so the requests go out before sleeping.
    XFlush(impl.display);
    // Earlier round trips may have read events into Xlib's own queue, where poll on the socket
    // would not see them; sleeping then would delay them.
    if (XPending(impl.display) == 0) {
        pollfd waited[] = {{ConnectionNumber(impl.display), POLLIN, 0},
                           {impl.wake.get(), POLLIN, 0}};
        poll(waited, 2, static_cast<int>(limit.count()));
    }
    uint64_t wakes = 0;
    // Resets the counter, so several wakes count as one. It comes before the text is taken: a text
    // set after this read leaves its wake for the next wait.
    [[maybe_unused]] const ssize_t read_back = read(impl.wake.get(), &wakes, sizeof wakes);
    {
        std::optional<std::string> text;
        {
            // Held for the swap only, so SetClipboardText does not wait for the selection's work
            // in Own.
            std::lock_guard lock(impl.clipboard_lock);
            text.swap(impl.clipboard_text);
        }
        if (text) {
            impl.selection->Own(*text);
        }
    }
    Impl::Seen seen;
    while (XPending(impl.display) > 0) {
        XEvent event;
        XNextEvent(impl.display, &event);
        impl.Dispatch(event, seen, notices);
    }
    if (seen.damaged) {
        impl.ReportDamage(notices);
    }
    if (seen.cursor_changed) {
        impl.FetchCursor();
    }
    // A move of the pointer goes out under the same notice as a new picture.
    if (seen.cursor_changed || seen.pointer_moved) {
        notices.OnCursorChanged();
    }
    if (seen.display_changed) {
        notices.OnDisplayChanged();
    }
}

void X11Desktop::Wake() {
    // Added to the eventfd's counter; a counter above zero ends the poll.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(impl_->wake.get(), &one, sizeof one);
}

CursorHandle X11Desktop::CurrentCursor() {
    return impl_->has_cursor ? impl_->cursor_handle : 0;
}

const CursorImage* X11Desktop::Cursor(CursorHandle cursor) {
    // Points at the picture held in impl_, which the next fetch overwrites.
    return impl_->has_cursor && cursor == impl_->cursor_handle ? &impl_->cursor : nullptr;
}

ScreenPoint X11Desktop::PointerPosition() {
    Impl& impl = *impl_;
    if (impl.display == nullptr) {
        return {};
    }
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    // A round trip on the capture connection at each call; only the root coordinates are used.
    XQueryPointer(impl.display, impl.root, &root, &child, &x, &y, &window_x, &window_y, &buttons);
    return {x, y};
}

void X11Desktop::SetClipboardText(const std::string& text) {
    {
        std::lock_guard lock(impl_->clipboard_lock);
        impl_->clipboard_text = text;
    }
    // Comes after the text is stored, so the wait it ends finds it.
    Wake();
}

// This and the input calls below go to X11Input, which has its own lock and connection, so they
// need neither the capture thread nor an open desktop.
std::optional<KeyLevel> X11Desktop::LevelOf(uint32_t keysym) {
    return impl_->input.LevelOf(keysym);
}

bool X11Desktop::IsKeyDown(uint32_t keysym) {
    return impl_->input.IsKeyDown(keysym);
}

bool X11Desktop::IsLockOn(uint32_t keysym) {
    return impl_->input.IsLockOn(keysym);
}

void X11Desktop::InjectKey(uint32_t keysym, bool down) {
    impl_->input.InjectKey(keysym, down);
}

void X11Desktop::MovePointer(int x, int y) {
    impl_->input.MovePointer(x, y);
}

void X11Desktop::PressButton(PointerButton button, bool down) {
    impl_->input.PressButton(button, down);
}

void X11Desktop::TurnWheel(int delta) {
    impl_->input.TurnWheel(delta);
}

void X11Desktop::ApplySharingSettings(const SharingSettings& settings) {
    impl_->settings.Apply(settings);
}

void X11Desktop::RestoreSharingSettings() {
    impl_->settings.Restore();
}

}  // namespace torvex::platform
