/*
 * Shows a frame of pixels in a scrollable GTK window and reports keys, pointer, focus, clipboard
 * and closing to a listener. The window object mostly queues jobs for GTK's thread, where the
 * shared state owns the widgets; each job keeps that state alive, so it can outlast the object.
 * Changes to the frame are gathered by Invalidate and turned into a redraw by Updated, after which
 * OnDraw reads the pixels. SetDisplay should come before SetFrameSize, because the widgets take
 * their size from the scale stored at that moment.
 */
#include "platform/desktop/gtk_viewer_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace torvex::platform {
namespace {

// Room the window leaves around itself on the screen.
constexpr int kScreenMargin = 40;
// In full screen: how near an edge of the screen the pointer scrolls the view, how far one step
// goes across and up or down (at the frame's own size), and how often it steps while the
// pointer rests there.
constexpr int kEdge = 4;
// In frame pixels. At a step every 20 ms, about 50 a second, the view moves some 800 pixels a
// second across and 200 up or down.
constexpr int kEdgeStepAcross = 16;
constexpr int kEdgeStepDown = 4;
constexpr guint kEdgeStepMs = 20;

// Runs work on GTK's thread, holding the state until it ran.
template <class State>
void OnGtkThread(std::shared_ptr<State> state, std::function<void(State&)> work) {
    // The job owns a reference to the state, so the last job to be deleted may be what frees the
    // state once the window object is gone.
    struct Job {
        std::shared_ptr<State> state;
        std::function<void(State&)> work;
    };
    // When the caller already runs the default main context, the work is done at once, before this
    // call returns; otherwise it waits in the queue. The last function deletes the job in both
    // cases, and also when the source is dropped without having run.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            job->work(*job->state);
            return G_SOURCE_REMOVE;
        },
        new Job{std::move(state), std::move(work)},
        [](gpointer data) { delete static_cast<Job*>(data); });
}

// Buttons beyond the first three, such as the side buttons of a mouse, give 0, which changes
// nothing when it is added to or taken out of a mask of held buttons.
uint32_t ButtonOf(guint number) {
    switch (number) {
        case 1:
            return kViewerLeft;
        case 2:
            return kViewerMiddle;
        case 3:
            return kViewerRight;
        default:
            return 0;
    }
}

uint32_t ButtonsHeld(guint state) {
    return ((state & GDK_BUTTON1_MASK) ? kViewerLeft : 0) |
           ((state & GDK_BUTTON2_MASK) ? kViewerMiddle : 0) |
           ((state & GDK_BUTTON3_MASK) ? kViewerRight : 0);
}

// The window's state, shared with the callbacks GTK still has queued. Widgets are touched on
// GTK's thread only; the listener and the frame are used there under listener_lock, which the
// owner takes to let go of them.
struct ViewerState final : public MessageTarget {
    // Used by Destroy, which may run after the window object is gone, so the loop has to outlive
    // that queued job as well.
    Loop& loop;
    std::mutex listener_lock;
    ViewerWindow::Listener* listener;
    ViewerFrame* frame;

    // Atomic because the destructor sets it on the owner's thread while Open tests it on GTK's.
    std::atomic<bool> closed = false;
    WindowHandle handle;
    mutable std::mutex handle_lock;

    GtkWidget* window = nullptr;
    GtkWidget* scroller = nullptr;
    GtkWidget* area = nullptr;
    guint timer = 0;
    guint edge_timer = 0;
    // While a paint delay runs: the changed area, as shown, painted black until it ends.
    guint paint_timer = 0;
    GdkRectangle blackout{0, 0, 0, 0};
    ViewerDisplay display;
    int frame_width = 0;
    int frame_height = 0;
    bool iconified = false;
    // The last text SetClipboardText put on the clipboard, kept to recognise it when the clipboard
    // reports its change of owner.
    std::string own_clipboard_text;
    // Followed from the key events themselves and cleared when the focus goes, since a key
    // released over another window is not reported here.
    bool left_control = false;
    bool left_alt = false;
    bool right_alt = false;

    // A lock of its own, so that Invalidate does not have to wait for a draw or a listener's call,
    // both of which hold listener_lock.
    std::mutex dirty_lock;
    // The union of the areas invalidated since the last update, in the frame's coordinates,
    // whereas blackout is in shown ones. A width or height of 0 means nothing is pending.
    GdkRectangle dirty{0, 0, 0, 0};

    ViewerState(Loop& loop, ViewerWindow::Listener& listener, ViewerFrame& frame)
        : loop(loop), listener(&listener), frame(&frame) {}

    // The lock is held through the call, so the window's destructor waits for a running call to
    // end, and no other starts once the listener is cleared.
    void Tell(const std::function<void(ViewerWindow::Listener&)>& call) {
        std::lock_guard lock(listener_lock);
        if (listener != nullptr) {
            call(*listener);
        }
    }

    void OnMessage(Message& message) override {
        if (message.id == kViewerTitleMessage && window != nullptr) {
            // Without a string in the payload the title stays as it was.
            if (const std::unique_ptr<std::string> title = message.payload.Take<std::string>()) {
                gtk_window_set_title(GTK_WINDOW(window), title->c_str());
            }
        }
    }

    // A length of the frame as shown, and a length shown as one of the frame.
    int Shown(int length) const {
        // Multiplied in 64 bits so that a large length cannot overflow, and cut towards zero. At a
        // scale of 2/3, 100 is shown as 66, and InFrame turns 66 back into 99, so a round trip can
        // lose a pixel. Both parts of the scale have to be other than 0.
        return static_cast<int>(int64_t{length} * display.scale_numerator /
                                display.scale_denominator);
    }
    int InFrame(int length) const {
        return static_cast<int>(int64_t{length} * display.scale_denominator /
                                display.scale_numerator);
    }

    void Destroy() {
        // The timeouts hold raw pointers to this state, so they are removed before the last
        // reference to it can go. This comes before the test for a window because the listener's
        // timer can run without one.
        for (guint* source : {&timer, &edge_timer, &paint_timer}) {
            if (*source != 0) {
                g_source_remove(*source);
                *source = 0;
            }
        }
        if (window == nullptr) {
            return;
        }
        // The clipboard belongs to the display and outlives the window, so its handler does not go
        // away with the widgets and has to be disconnected by hand.
        g_signal_handlers_disconnect_by_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), this);
        {
            // Removed and cleared under one lock, so that Handle on another thread gets either a
            // handle the loop still knows or an empty one.
            std::lock_guard lock(handle_lock);
            loop.RemoveWindow(handle);
            handle = WindowHandle{};
        }
        // The pointers are cleared before the widgets are destroyed, so a callback that runs
        // during the destruction and tests them finds no window. A second Destroy likewise stops
        // at the test above.
        GtkWidget* doomed = window;
        window = nullptr;
        scroller = nullptr;
        area = nullptr;
        gtk_widget_destroy(doomed);
    }

    // Taking and clearing happen under one lock, so an area invalidated meanwhile is either in
    // this result or kept for the next update.
    void TakeDirty(GdkRectangle& out) {
        std::lock_guard lock(dirty_lock);
        out = dirty;
        dirty = GdkRectangle{0, 0, 0, 0};
    }
};

gboolean OnDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    // Only the part that GTK wants repainted, in the area's own coordinates, is converted and
    // drawn, not the whole frame.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Held for the whole reading, because the destructor takes the same lock to clear the frame
    // and its owner may free it afterwards.
    std::lock_guard lock(state->listener_lock);
    if (state->frame == nullptr) {
        return TRUE;
    }
    state->frame->Read([&](const uint32_t* pixels, int width, int height) {
        // The part of the frame under the area to paint, with a pixel more around it for the
        // stretching to blend with.
        const int slack =
            state->display.scale_numerator == state->display.scale_denominator ? 0 : 1;
        // The clip is carried back to frame pixels, rounded outwards and kept within the frame. At
        // a scale of 1/2, a clip from 10 to 20 gives a left of 20 - 1 = 19 and a right of 40 + 1 +
        // 1 = 42, so 23 columns are copied.
        const int left =
            std::clamp(state->InFrame(static_cast<int>(std::floor(x1))) - slack, 0, width);
        const int top =
            std::clamp(state->InFrame(static_cast<int>(std::floor(y1))) - slack, 0, height);
        const int right =
            std::clamp(state->InFrame(static_cast<int>(std::ceil(x2))) + 1 + slack, left, width);
        const int bottom =
            std::clamp(state->InFrame(static_cast<int>(std::ceil(y2))) + 1 + slack, top, height);
        if (right == left || bottom == top) {
            return;
        }
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, right - left, bottom - top);
        unsigned char* data_out = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = top; y < bottom; ++y) {
            // The stride is in bytes and may be larger than the row's pixels, so rows are found
            // through it. The frame's own rows follow each other without padding.
            auto* row = reinterpret_cast<uint32_t*>(data_out + (y - top) * stride);
            const uint32_t* in = pixels + static_cast<std::size_t>(y) * width;
            for (int x = left; x < right; ++x) {
                const uint32_t c = in[x];
                // The frame has red in its lowest byte and cairo wants blue there, so the two
                // change places: 0x00332211 becomes 0x00112233.
                row[x - left] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        }
        // The pixels were written behind cairo's back, and it has to be told before it draws from
        // them.
        cairo_surface_mark_dirty(surface);
        const double scale =
            static_cast<double>(state->display.scale_numerator) / state->display.scale_denominator;
        cairo_save(cr);
        cairo_scale(cr, scale, scale);
        // Set after the scaling, so left and top are frame coordinates and the copied part lands
        // where it belongs in the stretched frame.
        cairo_set_source_surface(cr, surface, left, top);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        // Repeats the border pixels outwards; otherwise the smoothing would blend the edges of the
        // copy with transparency.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, slack != 0 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_surface_destroy(surface);
    });
    // Painted last, so that it hides the new pixels beneath it for as long as the paint delay
    // runs.
    if (state->blackout.width > 0 && state->blackout.height > 0) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        gdk_cairo_rectangle(cr, &state->blackout);
        cairo_fill(cr);
    }
    return TRUE;
}

void TrackModifier(ViewerState& state, guint keyval, bool down) {
    if (keyval == GDK_KEY_Control_L) {
        state.left_control = down;
    } else if (keyval == GDK_KEY_Alt_L) {
        state.left_alt = down;
    } else if (keyval == GDK_KEY_Alt_R) {
        state.right_alt = down;
    }
}

gboolean OnKey(GtkWidget* /*widget*/, GdkEventKey* event, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    const bool down = event->type == GDK_KEY_PRESS;
    // Brought up to date before the key is built, so that a press of the left Control key itself
    // already reports left_control as true.
    TrackModifier(*state, event->keyval, down);
    const ViewerKey key{event->keyval, down, state->left_control, state->left_alt,
                        state->right_alt};
    state->Tell([&](ViewerWindow::Listener& l) { l.OnKey(key); });
    // Handled here even without a listener, so GTK does not use the key itself, for instance to
    // move the focus or scroll the view.
    return TRUE;
}

// Moves the view by dx, dy within the frame; false when it could not move.
bool ScrollBy(ViewerState& state, int dx, int dy) {
    bool moved = false;
    GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(state.scroller);
    for (const auto& [adjustment, step] :
         {std::pair{gtk_scrolled_window_get_hadjustment(scroller), dx},
          std::pair{gtk_scrolled_window_get_vadjustment(scroller), dy}}) {
        const double before = gtk_adjustment_get_value(adjustment);
        // The value can go no further than the content less the visible page. With 1000 of
        // content, a page of 800 and a value of 190, a step of 16 stops at 200 and counts as
        // moved, while the next one does not. Content smaller than the page gives a negative
        // limit, which is raised to 0.
        const double last =
            gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
        const double after = std::clamp(before + step, 0.0, std::max(last, 0.0));
        if (after != before) {
            gtk_adjustment_set_value(adjustment, after);
            moved = true;
        }
    }
    return moved;
}

// In full screen, a pointer at an edge of the screen scrolls the view that way, step by step
// while it rests there: true while it does, and the pointer's events are then not passed on.
bool EdgeScroll(ViewerState& state) {
    if (!state.display.full_screen || state.window == nullptr) {
        return false;
    }
    GdkDisplay* display = gtk_widget_get_display(state.window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    int x = 0;
    int y = 0;
    // The device is asked for its position because the timer calls this too, with no event to take
    // one from.
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    GdkRectangle screen{0, 0, 0, 0};
    gdk_monitor_get_geometry(
        gdk_display_get_monitor_at_window(display, gtk_widget_get_window(state.window)), &screen);
    x -= screen.x;
    y -= screen.y;
    const int across = state.Shown(kEdgeStepAcross);
    const int down = state.Shown(kEdgeStepDown);
    // Measured from the monitor's own corner. On one 1920 wide, x from 0 to 3 scrolls left and x
    // from 1916 scrolls right; in a corner both directions apply.
    const int dx = x < kEdge ? -across : (x >= screen.width - kEdge ? across : 0);
    const int dy = y < kEdge ? -down : (y >= screen.height - kEdge ? down : 0);
    // Once the view can go no further that way, the pointer's events are passed on again, so the
    // frame's own border stays within reach.
    if ((dx == 0 && dy == 0) || !ScrollBy(state, dx, dy)) {
        return false;
    }
    // One timer at a time: the calls it makes itself find its id set and do not start another.
    if (state.edge_timer == 0) {
        state.edge_timer = g_timeout_add(
            kEdgeStepMs,
            [](gpointer data) -> gboolean {
                auto* state = static_cast<ViewerState*>(data);
                if (EdgeScroll(*state)) {
                    return G_SOURCE_CONTINUE;
                }
                // Cleared because the source ends here. Destroy would otherwise remove an id that
                // is no longer valid, and a later visit to the edge would start no timer.
                state->edge_timer = 0;
                return G_SOURCE_REMOVE;
            },
            &state);
    }
    return true;
}

// The window's pointer over the frame while it has the focus; the desktop's arrow otherwise.
void ShowCursor(ViewerState& state, bool focused) {
    // The area has no GdkWindow until it is realised, and there is then nothing to set a cursor
    // on.
    GdkWindow* target = state.area != nullptr ? gtk_widget_get_window(state.area) : nullptr;
    if (target == nullptr) {
        return;
    }
    GdkCursor* cursor = nullptr;
    if (focused) {
        GdkDisplay* display = gdk_window_get_display(target);
        switch (state.display.cursor) {
            case ViewerCursor::kArrow:
                cursor = gdk_cursor_new_from_name(display, "default");
                break;
            case ViewerCursor::kDot:
                cursor = gdk_cursor_new_for_display(display, GDK_DOT);
                break;
            case ViewerCursor::kCrosshair:
                cursor = gdk_cursor_new_from_name(display, "crosshair");
                break;
        }
    }
    // A null cursor makes the area take its parent's, which is how the desktop's arrow comes back.
    // The window keeps a reference of its own, so the one made here is released below.
    gdk_window_set_cursor(target, cursor);
    if (cursor != nullptr) {
        g_object_unref(cursor);
    }
}

// Full screen: over the whole monitor, without frame, above other windows while it has the
// focus. Placed by hand as well, for desktops whose window manager does not do it.
void ApplyFullScreen(ViewerState& state) {
    GtkWindow* window = GTK_WINDOW(state.window);
    if (!state.display.full_screen) {
        gtk_window_set_decorated(window, TRUE);
        gtk_window_set_keep_above(window, FALSE);
        gtk_window_unfullscreen(window);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(state.scroller), GTK_POLICY_AUTOMATIC,
                                       GTK_POLICY_AUTOMATIC);
        return;
    }
    GdkRectangle screen{0, 0, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(state.window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no monitor marked as primary; the first one is taken then.
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    gdk_monitor_get_geometry(monitor, &screen);
    // Hides the scroll bars but leaves the view scrollable, which EdgeScroll relies on. Policy
    // "never" would make the window ask for the whole size of the frame instead.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(state.scroller), GTK_POLICY_EXTERNAL,
                                   GTK_POLICY_EXTERNAL);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_move(window, screen.x, screen.y);
    gtk_window_resize(window, screen.width, screen.height);
    gtk_window_fullscreen(window);
}

gboolean OnButton(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
    // GDK reports double and triple clicks in addition to the ordinary presses, so passing them on
    // would count a press twice.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) {
        return TRUE;
    }
    auto* state = static_cast<ViewerState*>(data);
    gtk_widget_grab_focus(state->area);
    const bool press = event->type == GDK_BUTTON_PRESS;
    const uint32_t button = ButtonOf(event->button);
    // The event's state is that from before the event, so the button is put in on a press and
    // taken out on a release. Pressing the left button alone gives a state without it but a held
    // of kViewerLeft, and releasing it gives 0.
    const uint32_t held =
        press ? (ButtonsHeld(event->state) | button) : (ButtonsHeld(event->state) & ~button);
    const ViewerPointer pointer{press ? ViewerPointerKind::kPress : ViewerPointerKind::kRelease,
                                state->InFrame(static_cast<int>(event->x)),
                                state->InFrame(static_cast<int>(event->y)), held, button};
    state->Tell([&](ViewerWindow::Listener& l) { l.OnPointer(pointer); });
    return TRUE;
}

gboolean OnMotion(GtkWidget* /*widget*/, GdkEventMotion* event, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    if (EdgeScroll(*state)) {
        return TRUE;
    }
    const ViewerPointer pointer{
        ViewerPointerKind::kMove, state->InFrame(static_cast<int>(event->x)),
        state->InFrame(static_cast<int>(event->y)), ButtonsHeld(event->state)};
    state->Tell([&](ViewerWindow::Listener& l) { l.OnPointer(pointer); });
    return TRUE;
}

gboolean OnScroll(GtkWidget* /*widget*/, GdkEventScroll* event, gpointer data) {
    int wheel = 0;
    if (event->direction == GDK_SCROLL_UP) {
        wheel = 120;
    } else if (event->direction == GDK_SCROLL_DOWN) {
        wheel = -120;
    } else {
        // Other directions are left to the scrolled window around the area. Up and down are kept
        // from it by returning TRUE, so they reach the listener without moving the view.
        return FALSE;
    }
    auto* state = static_cast<ViewerState*>(data);
    const ViewerPointer pointer{ViewerPointerKind::kWheel,
                                state->InFrame(static_cast<int>(event->x)),
                                state->InFrame(static_cast<int>(event->y)),
                                ButtonsHeld(event->state),
                                0,
                                wheel};
    state->Tell([&](ViewerWindow::Listener& l) { l.OnPointer(pointer); });
    return TRUE;
}

gboolean OnFocusIn(GtkWidget* /*widget*/, GdkEventFocus* /*event*/, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    ShowCursor(*state, true);
    if (state->display.full_screen) {
        gtk_window_set_keep_above(GTK_WINDOW(state->window), TRUE);
    }
    return FALSE;
}

gboolean OnFocusOut(GtkWidget* /*widget*/, GdkEventFocus* /*event*/, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    ShowCursor(*state, false);
    if (state->display.full_screen) {
        gtk_window_set_keep_above(GTK_WINDOW(state->window), FALSE);
    }
    state->left_control = state->left_alt = state->right_alt = false;
    state->Tell([](ViewerWindow::Listener& l) { l.OnFocusLost(); });
    return FALSE;
}

gboolean OnWindowState(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer data) {
    // The signal also comes for other changes, such as a change of focus, and those must not be
    // told as minimising or restoring. The stored flag is what Bell looks at.
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        const bool minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        static_cast<ViewerState*>(data)->iconified = minimised;
        static_cast<ViewerState*>(data)->Tell(
            [&](ViewerWindow::Listener& l) { l.OnMinimised(minimised); });
    }
    return FALSE;
}

gboolean OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    // The window is taken down before the listener is told, so OnClosed finds it gone. Close comes
    // through here too, and its test for a window keeps it from telling OnClosed again after the
    // window was closed.
    state->closed = true;
    state->Destroy();
    state->Tell([](ViewerWindow::Listener& l) { l.OnClosed(); });
    // Stops GTK's default handling, which would destroy the window a second time.
    return TRUE;
}

// Comes whenever the clipboard changes hands, including when this program takes it. The text is
// delivered later through the callback, and is null when the clipboard holds none.
void OnClipboardOwner(GtkClipboard* clipboard, GdkEvent* /*event*/, gpointer data) {
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard* /*clipboard*/, const gchar* text, gpointer data) {
            auto* state = static_cast<ViewerState*>(data);
            // The text the server sent, which this window put there, does not go back.
            if (text == nullptr || state->window == nullptr || text == state->own_clipboard_text) {
                return;
            }
            const std::string copied = text;
            state->Tell([&](ViewerWindow::Listener& l) { l.OnLocalClipboard(copied); });
        },
        data);
}

// Shows the area black for the paint delay, then paints it and reports the update painted. An
// area changed while the delay runs joins the one shown black.
void BlackOut(ViewerState& state, const GdkRectangle& shown) {
    if (state.blackout.width > 0 && state.blackout.height > 0) {
        gdk_rectangle_union(&state.blackout, &shown, &state.blackout);
    } else {
        state.blackout = shown;
    }
    gtk_widget_queue_draw_area(state.area, shown.x, shown.y, shown.width, shown.height);
    // A running delay is not prolonged. Areas that join it are painted with the first one, and a
    // single OnPainted then stands for all of them.
    if (state.paint_timer != 0) {
        return;
    }
    state.paint_timer = g_timeout_add(
        state.display.paint_delay_ms,
        [](gpointer data) -> gboolean {
            auto* state = static_cast<ViewerState*>(data);
            state->paint_timer = 0;
            const GdkRectangle area = state->blackout;
            // Emptied before the area is queued again, so that the next draw shows the frame there
            // and not black.
            state->blackout = GdkRectangle{0, 0, 0, 0};
            gtk_widget_queue_draw_area(state->area, area.x, area.y, area.width, area.height);
            state->Tell([](ViewerWindow::Listener& l) { l.OnPainted(); });
            return G_SOURCE_REMOVE;
        },
        &state);
}

void Open(ViewerState& state) {
    // The owner may have destroyed the window object before this job had its turn; no widget is
    // made then.
    if (state.closed) {
        return;
    }
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state.window), "torvex_viewer");
    state.scroller = gtk_scrolled_window_new(nullptr, nullptr);
    state.area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(state.area, TRUE);
    gtk_widget_add_events(state.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                          GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                          GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(state.area, "draw", G_CALLBACK(OnDraw), &state);
    g_signal_connect(state.area, "button-press-event", G_CALLBACK(OnButton), &state);
    g_signal_connect(state.area, "button-release-event", G_CALLBACK(OnButton), &state);
    g_signal_connect(state.area, "motion-notify-event", G_CALLBACK(OnMotion), &state);
    g_signal_connect(state.area, "scroll-event", G_CALLBACK(OnScroll), &state);
    // Keys are taken at the window and not at the area, so they arrive whichever widget inside has
    // the focus.
    g_signal_connect(state.window, "key-press-event", G_CALLBACK(OnKey), &state);
    g_signal_connect(state.window, "key-release-event", G_CALLBACK(OnKey), &state);
    g_signal_connect(state.window, "focus-in-event", G_CALLBACK(OnFocusIn), &state);
    g_signal_connect(state.window, "focus-out-event", G_CALLBACK(OnFocusOut), &state);
    g_signal_connect(state.window, "window-state-event", G_CALLBACK(OnWindowState), &state);
    g_signal_connect(state.window, "delete-event", G_CALLBACK(OnDelete), &state);
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                     G_CALLBACK(OnClipboardOwner), &state);
    gtk_container_add(GTK_CONTAINER(state.scroller), state.area);
    gtk_container_add(GTK_CONTAINER(state.window), state.scroller);
    gtk_window_set_position(GTK_WINDOW(state.window), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(state.window), 320, 240);
    {
        std::lock_guard lock(state.handle_lock);
        // From here on messages can reach OnMessage. The handle is set before OnOpened is told, so
        // a listener that asks for it then gets a valid one.
        state.handle = state.loop.AddWindow(state);
    }
    gtk_widget_show_all(state.window);
    gtk_widget_grab_focus(state.area);
    ShowCursor(state, gtk_window_has_toplevel_focus(GTK_WINDOW(state.window)));
    state.Tell([](ViewerWindow::Listener& l) { l.OnOpened(); });
}

class GtkViewerWindow : public ViewerWindow {
public:
    GtkViewerWindow(Loop& loop, Listener& listener, ViewerFrame& frame)
        : state_(std::make_shared<ViewerState>(loop, listener, frame)) {
        // Queued unless this is GTK's thread. There, Open and with it OnOpened run before the
        // constructor returns, so the listener has to be ready by then.
        OnGtkThread<ViewerState>(state_, Open);
    }

    ~GtkViewerWindow() override {
        {
            // Once this lock has been taken and released, neither the listener nor the frame is
            // used again, and both may be freed after the destructor. The widgets go later, in the
            // queued job.
            std::lock_guard lock(state_->listener_lock);
            state_->listener = nullptr;
            state_->frame = nullptr;
        }
        state_->closed = true;
        OnGtkThread<ViewerState>(state_, [](ViewerState& state) { state.Destroy(); });
    }

    GtkViewerWindow(const GtkViewerWindow&) = delete;
    GtkViewerWindow& operator=(const GtkViewerWindow&) = delete;

    WindowHandle Handle() const override {
        std::lock_guard lock(state_->handle_lock);
        return state_->handle;
    }

    void SetDisplay(const ViewerDisplay& display) override {
        OnGtkThread<ViewerState>(state_, [display](ViewerState& state) {
            // Only stores the settings and renews the cursor. A new scale or full screen mode
            // reaches the sizes of the widgets with the next SetFrameSize.
            state.display = display;
            if (state.window != nullptr) {
                ShowCursor(state, gtk_window_has_toplevel_focus(GTK_WINDOW(state.window)));
            }
        });
    }

    void SetFrameSize(int width, int height) override {
        OnGtkThread<ViewerState>(state_, [width, height](ViewerState& state) {
            if (state.window == nullptr) {
                return;
            }
            state.frame_width = width;
            state.frame_height = height;
            const int shown_width = state.Shown(width);
            const int shown_height = state.Shown(height);
            gtk_widget_set_size_request(state.area, shown_width, shown_height);
            // Never larger than the frame shows.
            GdkGeometry limits{};
            limits.max_width = shown_width;
            limits.max_height = shown_height;
            // No upper limit in full screen, where the window has to cover the monitor even if the
            // frame is smaller.
            gtk_window_set_geometry_hints(
                GTK_WINDOW(state.window), nullptr, &limits,
                state.display.full_screen ? GdkWindowHints{} : GDK_HINT_MAX_SIZE);
            gtk_widget_queue_draw(state.area);
            if (state.display.full_screen) {
                ApplyFullScreen(state);
                return;
            }
            // Used as it stands when there is no primary monitor: the margin cancels out below and
            // the window gets the full size of the frame.
            GdkRectangle work{0, 0, shown_width + kScreenMargin, shown_height + kScreenMargin};
            if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
                gdk_monitor_get_workarea(monitor, &work);
            }
            // For a frame shown at 2000 x 1000 and a work area of 1920 x 1040 at 0, 0, the window
            // becomes 1880 x 1000 and is moved to 20, 20. The rest of the frame is reached by
            // scrolling.
            const int window_width = std::min(shown_width, work.width - kScreenMargin);
            const int window_height = std::min(shown_height, work.height - kScreenMargin);
            gtk_window_resize(GTK_WINDOW(state.window), window_width, window_height);
            // Centred for its new size: the toolkit centres a window only as it first shows it.
            gtk_window_move(GTK_WINDOW(state.window), work.x + (work.width - window_width) / 2,
                            work.y + (work.height - window_height) / 2);
        });
    }

    // Touches no widget, so it need not run on GTK's thread, and nothing is repainted before
    // Updated. Two areas become the rectangle around both: 10 x 10 at 0, 0 and at 20, 20 give 30 x
    // 30 at 0, 0.
    void Invalidate(int x, int y, int width, int height) override {
        std::lock_guard lock(state_->dirty_lock);
        const GdkRectangle area{x, y, width, height};
        if (state_->dirty.width == 0 || state_->dirty.height == 0) {
            state_->dirty = area;
        } else {
            gdk_rectangle_union(&state_->dirty, &area, &state_->dirty);
        }
    }

    void Updated() override {
        OnGtkThread<ViewerState>(state_, [](ViewerState& state) {
            GdkRectangle dirty;
            state.TakeDirty(dirty);
            if (state.area != nullptr && dirty.width > 0 && dirty.height > 0) {
                // Whole shown pixels round the frame's area, a pixel more for the stretching.
                const int left = std::max(state.Shown(dirty.x) - 1, 0);
                const int top = std::max(state.Shown(dirty.y) - 1, 0);
                // At full size, a change of 20 x 20 at 10, 10 gives a left of 9 and a width of 30
                // + 2 - 9 = 23, so the columns from 9 to 31 are drawn again.
                const GdkRectangle shown{left, top, state.Shown(dirty.x + dirty.width) + 2 - left,
                                         state.Shown(dirty.y + dirty.height) + 2 - top};
                if (state.display.paint_delay_ms != 0) {
                    // Returns without telling OnPainted, which the end of the delay does instead.
                    BlackOut(state, shown);
                    return;
                }
                gtk_widget_queue_draw_area(state.area, shown.x, shown.y, shown.width, shown.height);
            }
            // Told even when nothing was dirty or the window is gone, so a listener waiting for it
            // is not held up. The redraw is only queued at this point.
            state.Tell([](ViewerWindow::Listener& l) { l.OnPainted(); });
        });
    }

    void SetClipboardText(const std::string& text) override {
        OnGtkThread<ViewerState>(state_, [text](ViewerState& state) {
            if (state.window == nullptr) {
                return;
            }
            // GTK takes only UTF-8, so invalid bytes are replaced first. The repaired text is the
            // one remembered, because that is what the clipboard will hand back, and it is stored
            // before the clipboard changes.
            gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
            state.own_clipboard_text = valid;
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), valid, -1);
            g_free(valid);
        });
    }

    void Bell() override {
        OnGtkThread<ViewerState>(state_, [](ViewerState& state) {
            if (state.window == nullptr) {
                return;
            }
            gtk_widget_error_bell(state.window);
            if (state.display.restore_on_bell && state.iconified) {
                gtk_window_deiconify(GTK_WINDOW(state.window));
                gtk_window_present(GTK_WINDOW(state.window));
            }
        });
    }

    void Close() override {
        OnGtkThread<ViewerState>(state_, [](ViewerState& state) {
            if (state.window != nullptr) {
                OnDelete(state.window, nullptr, &state);
            }
        });
    }

    bool StartTimer(uint32_t milliseconds) override {
        // At most one timer runs, and starting it again replaces the one before. It fires once,
        // and its id is cleared before OnTimer so that the listener's call finds no timer pending.
        StopTimer();
        state_->timer = g_timeout_add(
            milliseconds,
            [](gpointer data) -> gboolean {
                auto* state = static_cast<ViewerState*>(data);
                state->timer = 0;
                state->Tell([](ViewerWindow::Listener& l) { l.OnTimer(); });
                return G_SOURCE_REMOVE;
            },
            state_.get());
        return state_->timer != 0;
    }

    void StopTimer() override {
        if (state_->timer != 0) {
            g_source_remove(state_->timer);
            state_->timer = 0;
        }
    }

private:
    std::shared_ptr<ViewerState> state_;
};

}  // namespace

std::unique_ptr<ViewerWindow> CreateGtkViewerWindow(Loop& loop, ViewerWindow::Listener& listener,
                                                    ViewerFrame& frame) {
    return std::make_unique<GtkViewerWindow>(loop, listener, frame);
}

}  // namespace torvex::platform
