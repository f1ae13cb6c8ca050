#include "platform/desktop/desktop_frame.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/allocator_limits.h"
#include "platform/desktop/gtk_menus.h"
#include "platform/desktop/other_copies.h"
#include "platform/window_placement.h"

namespace torvex::platform {
namespace {

// A closed window leaves its widgets' and its page's blocks free amid the heap; once the loop
// is idle, with whatever else closed in the same turn gone too, their whole pages go back.
void GiveBackFreePagesWhenIdle() {
    static guint pending = 0;
    if (pending == 0) {
        pending = g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer) -> gboolean {
                pending = 0;
                GiveBackFreePages();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
    }
}

}  // namespace

struct DesktopFrame::Impl {
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean OnDestroyedOutside(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* key, gpointer data);
    static void OnChosen(uint32_t command, void* data);
    void ApplyBounds();
    // A window shown for the first time where another copy of the program shows one goes beside
    // it, so that the two copies' windows do not open on one spot.
    void PlaceBesideOtherCopies(const Rect& desktop);
    // The content, which belongs to someone else and lives on, out of the frame.
    void RemoveContent();

    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* menu_bar = nullptr;
    GtkWidget* content = nullptr;  // cleared by the toolkit when the widget goes
    Listener* listener = nullptr;
    Rect bounds;
    bool has_bounds = false;
    bool shown_before = false;
    bool close_on_escape = false;
    bool menu_shortcuts = false;
    // The window was destroyed from outside: GTK cannot hide, unrealize or destroy such a window
    // without touching what is gone (its frame clock), so it is never touched again; it stays, off
    // the screen and empty, in the toolkit's list of windows.
    bool lost = false;
    std::vector<MenuItem> menus;
};

namespace {

// The key as the menus write shortcuts ("Ctrl+Z", "Shift+Del"); empty for keys they never name.
std::string ShortcutText(const GdkEventKey& key) {
    std::string name;
    const guint keyval = gdk_keyval_to_upper(key.keyval);
    if (keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete) {
        name = "Del";
    } else if (keyval == GDK_KEY_Insert || keyval == GDK_KEY_KP_Insert) {
        name = "Ins";
    } else if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
        name = "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
    } else if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) ||
               (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)) {
        name = std::string(1, static_cast<char>(keyval));
    } else {
        return {};
    }
    const std::string shift = (key.state & GDK_SHIFT_MASK) != 0 ? "Shift+" : "";
    const std::string alt = (key.state & GDK_MOD1_MASK) != 0 ? "Alt+" : "";
    const std::string ctrl = (key.state & GDK_CONTROL_MASK) != 0 ? "Ctrl+" : "";
    return ctrl + alt + shift + name;
}

}  // namespace

gboolean DesktopFrame::Impl::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->listener != nullptr) {
        impl->listener->OnCloseRequest();
    }
    return TRUE;
}

// The toolkit would destroy the window and everything in it, under the owners of its parts; it is
// kept until its owner ends it. What it holds leaves it at once, so that nothing put in its menu
// bar or content meanwhile is given a place on the screen inside the window that is gone.
gboolean DesktopFrame::Impl::OnDestroyedOutside(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->lost = true;
    gtk_container_remove(GTK_CONTAINER(window), impl->box);
    if (impl->listener != nullptr) {
        impl->listener->OnWindowLost();
    }
    return TRUE;
}

// Runs before the focused control sees the key.
gboolean DesktopFrame::Impl::OnKeyPress(GtkWidget*, GdkEventKey* key, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->listener == nullptr) {
        return FALSE;
    }
    if (impl->close_on_escape && key->keyval == GDK_KEY_Escape) {
        impl->listener->OnCloseRequest();
        return TRUE;
    }
    const uint32_t command =
        impl->menu_shortcuts ? ShortcutCommand(impl->menus, ShortcutText(*key)) : 0;
    if (command == 0) {
        return FALSE;
    }
    impl->listener->OnMenuCommand(command);
    return TRUE;
}

void DesktopFrame::Impl::OnChosen(uint32_t command, void* data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->listener != nullptr) {
        impl->listener->OnMenuCommand(command);
    }
}

// A window that cannot be resized takes the size its content asks for, so the size is asked for.
void DesktopFrame::Impl::ApplyBounds() {
    if (!has_bounds || lost) {
        return;
    }
    gtk_window_move(GTK_WINDOW(window), bounds.left, bounds.top);
    if (gtk_window_get_resizable(GTK_WINDOW(window))) {
        gtk_widget_set_size_request(window, -1, -1);
        gtk_window_resize(GTK_WINDOW(window), std::max(bounds.Width(), 1),
                          std::max(bounds.Height(), 1));
    } else {
        gtk_widget_set_size_request(window, bounds.Width(), bounds.Height());
    }
}

void DesktopFrame::Impl::PlaceBesideOtherCopies(const Rect& desktop) {
    const Rect placed =
        PlaceBeside(bounds, OtherCopiesWindows(gtk_widget_get_display(window)), desktop);
    if (placed != bounds) {
        bounds = placed;
        ApplyBounds();
    }
}

void DesktopFrame::Impl::RemoveContent() {
    if (content == nullptr) {
        return;
    }
    g_object_remove_weak_pointer(G_OBJECT(content), reinterpret_cast<gpointer*>(&content));
    gtk_container_remove(GTK_CONTAINER(box), content);
    content = nullptr;
}

DesktopFrame::DesktopFrame() : impl_(std::make_unique<Impl>()) {
    impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Held by the frame too, so that it outlives its place in a window that is lost.
    impl_->box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
    gtk_container_add(GTK_CONTAINER(impl_->window), impl_->box);
    gtk_widget_show(impl_->box);
    g_signal_connect(impl_->window, "delete-event", G_CALLBACK(&Impl::OnDelete), impl_.get());
    g_signal_connect(impl_->window, "destroy-event", G_CALLBACK(&Impl::OnDestroyedOutside),
                     impl_.get());
    g_signal_connect(impl_->window, "key-press-event", G_CALLBACK(&Impl::OnKeyPress), impl_.get());
}

void DesktopFrame::SetCloseOnEscape(bool on) {
    impl_->close_on_escape = on;
}

void DesktopFrame::SetMenuShortcuts(bool on) {
    impl_->menu_shortcuts = on;
}

DesktopFrame::~DesktopFrame() {
    impl_->RemoveContent();
    gtk_widget_destroy(impl_->box);
    g_object_unref(impl_->box);
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    if (!impl_->lost) {
        gtk_widget_destroy(impl_->window);
    }
    GiveBackFreePagesWhenIdle();
}

void DesktopFrame::SetListener(Listener* listener) {
    impl_->listener = listener;
}

void DesktopFrame::SetTitle(const std::string& title) {
    gchar* valid = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
    gtk_window_set_title(GTK_WINDOW(impl_->window), valid);
    g_free(valid);
}

void DesktopFrame::SetContent(ChildWindow& content) {
    auto* widget = static_cast<GtkWidget*>(content.ToolkitWidget());
    if (widget == nullptr || widget == impl_->content) {
        return;
    }
    impl_->RemoveContent();
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
    impl_->content = widget;
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&impl_->content));
    gtk_box_pack_end(GTK_BOX(impl_->box), widget, TRUE, TRUE, 0);
}

void DesktopFrame::SetMenuBar(const std::vector<MenuItem>& menus) {
    impl_->menus = menus;
    if (impl_->menu_bar != nullptr) {
        gtk_widget_destroy(impl_->menu_bar);
        impl_->menu_bar = nullptr;
    }
    if (menus.empty()) {
        return;
    }
    impl_->menu_bar = BuildGtkMenu(menus, true, &Impl::OnChosen, impl_.get());
    gtk_box_pack_start(GTK_BOX(impl_->box), impl_->menu_bar, FALSE, FALSE, 0);
}

void DesktopFrame::SetResizable(bool resizable) {
    gtk_window_set_resizable(GTK_WINDOW(impl_->window), resizable ? TRUE : FALSE);
    impl_->ApplyBounds();
}

// The line around the box is the frame's own border, drawn in the window's border colour.
void DesktopFrame::SetCaptionless(bool stay_on_top) {
    GtkWindow* window = GTK_WINDOW(impl_->window);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, stay_on_top ? TRUE : FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(impl_->window), 1);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #7f9db9; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(impl_->window),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    impl_->ApplyBounds();
}

void DesktopFrame::SetModal(bool modal) {
    gtk_window_set_modal(GTK_WINDOW(impl_->window), modal ? TRUE : FALSE);
}

void DesktopFrame::SetMinimumSize(int width, int height) {
    GdkGeometry geometry{};
    geometry.min_width = width;
    geometry.min_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(impl_->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void DesktopFrame::SetBounds(const Rect& bounds) {
    impl_->bounds = bounds;
    impl_->has_bounds = true;
    impl_->ApplyBounds();
}

Rect DesktopFrame::Bounds() const {
    if (!IsVisible()) {
        return impl_->bounds;
    }
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(GTK_WINDOW(impl_->window), &left, &top);
    gtk_window_get_size(GTK_WINDOW(impl_->window), &width, &height);
    return {left, top, left + width, top + height};
}

Rect DesktopFrame::Desktop() const {
    GdkDisplay* display = gtk_widget_get_display(impl_->window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return {};
    }
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

void DesktopFrame::Show() {
    if (impl_->lost) {
        return;
    }
    if (!impl_->shown_before && impl_->has_bounds) {
        impl_->PlaceBesideOtherCopies(Desktop());
    }
    impl_->shown_before = true;
    gtk_window_present(GTK_WINDOW(impl_->window));
}

void DesktopFrame::Hide() {
    if (!impl_->lost) {
        gtk_widget_hide(impl_->window);
    }
}

bool DesktopFrame::IsVisible() const {
    return !impl_->lost && gtk_widget_get_visible(impl_->window) != FALSE;
}

}  // namespace torvex::platform
