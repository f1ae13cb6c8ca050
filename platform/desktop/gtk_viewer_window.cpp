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

// Runs work on GTK's thread, holding the state until it ran.
template <class State>
void OnGtkThread(std::shared_ptr<State> state, std::function<void(State&)> work) {
    struct Job {
        std::shared_ptr<State> state;
        std::function<void(State&)> work;
    };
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
struct ViewerState : public MessageTarget {
    Loop& loop;
    std::mutex listener_lock;
    ViewerWindow::Listener* listener;
    ViewerFrame* frame;

    std::atomic<bool> closed = false;
    WindowHandle handle;
    mutable std::mutex handle_lock;

    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    guint timer = 0;
    std::string own_clipboard_text;
    bool left_control = false;
    bool left_alt = false;
    bool right_alt = false;

    std::mutex dirty_lock;
    GdkRectangle dirty{0, 0, 0, 0};

    ViewerState(Loop& loop, ViewerWindow::Listener& listener, ViewerFrame& frame)
        : loop(loop), listener(&listener), frame(&frame) {}

    void Tell(const std::function<void(ViewerWindow::Listener&)>& call) {
        std::lock_guard lock(listener_lock);
        if (listener != nullptr) {
            call(*listener);
        }
    }

    void OnMessage(Message& message) override {
        if (message.id == kViewerTitleMessage && window != nullptr) {
            if (const std::unique_ptr<std::string> title = message.payload.Take<std::string>()) {
                gtk_window_set_title(GTK_WINDOW(window), title->c_str());
            }
        }
    }

    void Destroy() {
        if (timer != 0) {
            g_source_remove(timer);
            timer = 0;
        }
        if (window == nullptr) {
            return;
        }
        g_signal_handlers_disconnect_by_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), this);
        {
            std::lock_guard lock(handle_lock);
            loop.RemoveWindow(handle);
            handle = WindowHandle{};
        }
        GtkWidget* doomed = window;
        window = nullptr;
        area = nullptr;
        gtk_widget_destroy(doomed);
    }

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
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    std::lock_guard lock(state->listener_lock);
    if (state->frame == nullptr) {
        return TRUE;
    }
    state->frame->Read([&](const uint32_t* pixels, int width, int height) {
        const int left = std::clamp(static_cast<int>(std::floor(x1)), 0, width);
        const int top = std::clamp(static_cast<int>(std::floor(y1)), 0, height);
        const int right = std::clamp(static_cast<int>(std::ceil(x2)), left, width);
        const int bottom = std::clamp(static_cast<int>(std::ceil(y2)), top, height);
        if (right == left || bottom == top) {
            return;
        }
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, right - left, bottom - top);
        unsigned char* data_out = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = top; y < bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data_out + (y - top) * stride);
            const uint32_t* in = pixels + static_cast<std::size_t>(y) * width;
            for (int x = left; x < right; ++x) {
                const uint32_t c = in[x];
                row[x - left] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        }
        cairo_surface_mark_dirty(surface);
        cairo_set_source_surface(cr, surface, left, top);
        cairo_paint(cr);
        cairo_surface_destroy(surface);
    });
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
    TrackModifier(*state, event->keyval, down);
    const ViewerKey key{event->keyval, down, state->left_control, state->left_alt,
                        state->right_alt};
    state->Tell([&](ViewerWindow::Listener& l) { l.OnKey(key); });
    return TRUE;
}

gboolean OnButton(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) {
        return TRUE;
    }
    auto* state = static_cast<ViewerState*>(data);
    gtk_widget_grab_focus(state->area);
    const bool press = event->type == GDK_BUTTON_PRESS;
    const uint32_t button = ButtonOf(event->button);
    const uint32_t held =
        press ? (ButtonsHeld(event->state) | button) : (ButtonsHeld(event->state) & ~button);
    const ViewerPointer pointer{press ? ViewerPointerKind::kPress : ViewerPointerKind::kRelease,
                                static_cast<int>(event->x), static_cast<int>(event->y), held,
                                button};
    state->Tell([&](ViewerWindow::Listener& l) { l.OnPointer(pointer); });
    return TRUE;
}

gboolean OnMotion(GtkWidget* /*widget*/, GdkEventMotion* event, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    const ViewerPointer pointer{ViewerPointerKind::kMove, static_cast<int>(event->x),
                                static_cast<int>(event->y), ButtonsHeld(event->state)};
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
        return FALSE;
    }
    auto* state = static_cast<ViewerState*>(data);
    const ViewerPointer pointer{ViewerPointerKind::kWheel,
                                static_cast<int>(event->x),
                                static_cast<int>(event->y),
                                ButtonsHeld(event->state),
                                0,
                                wheel};
    state->Tell([&](ViewerWindow::Listener& l) { l.OnPointer(pointer); });
    return TRUE;
}

gboolean OnFocusOut(GtkWidget* /*widget*/, GdkEventFocus* /*event*/, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    state->left_control = state->left_alt = state->right_alt = false;
    state->Tell([](ViewerWindow::Listener& l) { l.OnFocusLost(); });
    return FALSE;
}

gboolean OnWindowState(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer data) {
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        const bool minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        static_cast<ViewerState*>(data)->Tell(
            [&](ViewerWindow::Listener& l) { l.OnMinimised(minimised); });
    }
    return FALSE;
}

gboolean OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    auto* state = static_cast<ViewerState*>(data);
    state->closed = true;
    state->Destroy();
    state->Tell([](ViewerWindow::Listener& l) { l.OnClosed(); });
    return TRUE;
}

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

void Open(ViewerState& state) {
    if (state.closed) {
        return;
    }
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state.window), "torvex_viewer");
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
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
    g_signal_connect(state.window, "key-press-event", G_CALLBACK(OnKey), &state);
    g_signal_connect(state.window, "key-release-event", G_CALLBACK(OnKey), &state);
    g_signal_connect(state.window, "focus-out-event", G_CALLBACK(OnFocusOut), &state);
    g_signal_connect(state.window, "window-state-event", G_CALLBACK(OnWindowState), &state);
    g_signal_connect(state.window, "delete-event", G_CALLBACK(OnDelete), &state);
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                     G_CALLBACK(OnClipboardOwner), &state);
    gtk_container_add(GTK_CONTAINER(scroller), state.area);
    gtk_container_add(GTK_CONTAINER(state.window), scroller);
    gtk_window_set_position(GTK_WINDOW(state.window), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(state.window), 320, 240);
    {
        std::lock_guard lock(state.handle_lock);
        state.handle = state.loop.AddWindow(state);
    }
    gtk_widget_show_all(state.window);
    gtk_widget_grab_focus(state.area);
    state.Tell([](ViewerWindow::Listener& l) { l.OnOpened(); });
}

class GtkViewerWindow : public ViewerWindow {
public:
    GtkViewerWindow(Loop& loop, Listener& listener, ViewerFrame& frame)
        : state_(std::make_shared<ViewerState>(loop, listener, frame)) {
        OnGtkThread<ViewerState>(state_, Open);
    }

    ~GtkViewerWindow() override {
        {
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

    void SetFrameSize(int width, int height) override {
        OnGtkThread<ViewerState>(state_, [width, height](ViewerState& state) {
            if (state.window == nullptr) {
                return;
            }
            gtk_widget_set_size_request(state.area, width, height);
            GdkRectangle work{0, 0, width + kScreenMargin, height + kScreenMargin};
            if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
                gdk_monitor_get_workarea(monitor, &work);
            }
            const int shown_width = std::min(width, work.width - kScreenMargin);
            const int shown_height = std::min(height, work.height - kScreenMargin);
            gtk_window_resize(GTK_WINDOW(state.window), shown_width, shown_height);
            // Centred for its new size: the toolkit centres a window only as it first shows it.
            gtk_window_move(GTK_WINDOW(state.window), work.x + (work.width - shown_width) / 2,
                            work.y + (work.height - shown_height) / 2);
            gtk_widget_queue_draw(state.area);
        });
    }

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
                gtk_widget_queue_draw_area(state.area, dirty.x, dirty.y, dirty.width, dirty.height);
            }
            state.Tell([](ViewerWindow::Listener& l) { l.OnPainted(); });
        });
    }

    void SetClipboardText(const std::string& text) override {
        OnGtkThread<ViewerState>(state_, [text](ViewerState& state) {
            if (state.window == nullptr) {
                return;
            }
            gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
            state.own_clipboard_text = valid;
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), valid, -1);
            g_free(valid);
        });
    }

    void Bell() override {
        OnGtkThread<ViewerState>(state_, [](ViewerState& state) {
            if (state.window != nullptr) {
                gtk_widget_error_bell(state.window);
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
