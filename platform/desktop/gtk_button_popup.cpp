/*
 * Builds a small undecorated GTK window holding a grid of flat picture buttons and reports clicks
 * as command numbers. Create must run first, and only its first call succeeds; it cuts a picture
 * per button out of one strip and leaves the window hidden. Show, MoveTo and IsShown then act on
 * that window and do nothing, or answer false, while it is missing. The popup hides itself on loss
 * of focus, on Escape and on a close request, but stays alive until the destructor, so it can be
 * shown again.
 */
#include "platform/desktop/gtk_button_popup.h"

#include <gtk/gtk.h>

#include <utility>

#include "platform/desktop/gtk_owner.h"

namespace torvex::platform {
namespace {

// The button's part of the strip, with the transparent colour see-through.
GdkPixbuf* PicturePixbuf(const ButtonPopupLayout& layout, int picture) {
    // The pictures lie side by side in the strip: with a picture width of 16, picture 2 covers
    // columns 32 to 47, so the strip must be at least 48 wide. An index or size that doesn't fit
    // gives nullptr, and Create then makes a blank button.
    const int left = picture * layout.picture_width;
    if (layout.strip.Empty() || picture < 0 || left + layout.picture_width > layout.strip.width ||
        layout.picture_height > layout.strip.height) {
        return nullptr;
    }
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, layout.picture_width, layout.picture_height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < layout.picture_height; ++y) {
        for (int x = 0; x < layout.picture_width; ++x) {
            const uint32_t color = layout.strip.At(left + x, y);
            // Rows are addressed through the rowstride because gdk-pixbuf may pad them beyond
            // width * 4 bytes.
            guchar* pixel = pixels + static_cast<ptrdiff_t>(y) * stride + x * 4;
            // The strip holds 0xRRGGBB and the pixbuf wants the bytes R, G, B, A: 0x7F9DB9 is
            // stored as 7F, 9D, B9. The casts drop the higher bits.
            pixel[0] = static_cast<guchar>(color >> 16);
            pixel[1] = static_cast<guchar>(color >> 8);
            pixel[2] = static_cast<guchar>(color);
            // The whole 32-bit value is compared, so a strip pixel whose top byte differs from
            // that of the transparent colour stays opaque.
            pixel[3] = color == layout.transparent ? 0 : 255;
        }
    }
    return pixbuf;
}

// Given to the window and to each button only.
constexpr char kPopupStyle[] =
    "window { border: 1px solid #7f9db9; background-color: #ffffff; }"
    "button { padding: 1px; min-width: 0; min-height: 0; }";

// A provider added to a style context affects that widget alone and not its children, so Create
// calls this for the window and again for each button.
void AddStyle(GtkWidget* widget, GtkCssProvider* css) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// The signal handlers get a raw pointer to this struct. It sits behind a unique_ptr, so its
// address stays the same until the popup is destroyed.
struct GtkButtonPopup::Impl {
    static void OnClicked(GtkButton* button, gpointer data);
    static gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data);

    GtkWidget* window = nullptr;
    // Takes the keyboard focus on Show. It belongs to the window and stays null when the layout
    // has no buttons.
    GtkWidget* first_button = nullptr;
    std::function<void(uint32_t)> handler;
};

// One handler serves all the buttons and tells them apart by the number Create stored on each. The
// popup isn't hidden here.
void GtkButtonPopup::Impl::OnClicked(GtkButton* button, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const auto command =
        static_cast<uint32_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "command")));
    if (impl->handler) {
        impl->handler(command);
    }
}

// Hides the popup when the user turns to another window. FALSE lets GTK go on with its own focus
// handling.
gboolean GtkButtonPopup::Impl::OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
    gtk_widget_hide(static_cast<Impl*>(data)->window);
    return FALSE;
}

gboolean GtkButtonPopup::Impl::OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval == GDK_KEY_Escape) {
        gtk_widget_hide(static_cast<Impl*>(data)->window);
    }
    return FALSE;
}

GtkButtonPopup::GtkButtonPopup() : impl_(std::make_unique<Impl>()) {}

GtkButtonPopup::~GtkButtonPopup() {
    if (impl_->window != nullptr) {
        // The handlers go first, so that destroying the window can't call back into Impl.
        // Destroying it also destroys the buttons.
        g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
        gtk_widget_destroy(impl_->window);
    }
}

bool GtkButtonPopup::Create(ChildWindow* owner, const ButtonPopupLayout& layout) {
    if (impl_->window != nullptr) {
        return false;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl_->window = window;
    gtk_window_set_title(GTK_WINDOW(window), layout.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DROPDOWN_MENU);
    gtk_window_set_transient_for(GTK_WINDOW(window), OwnerWindowOf(owner));
    // This is a minimum: the window grows if the grid needs more room.
    gtk_widget_set_size_request(window, layout.width, layout.height);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kPopupStyle, -1, nullptr);
    AddStyle(window, css);

    GtkWidget* grid = gtk_grid_new();
    gtk_widget_set_halign(grid, GTK_ALIGN_START);
    gtk_widget_set_valign(grid, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(window), grid);
    int column = 0;
    int row = 0;
    for (const PopupButton& entry : layout.buttons) {
        GtkWidget* button = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        AddStyle(button, css);
        if (GdkPixbuf* picture = PicturePixbuf(layout, entry.picture)) {
            gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_pixbuf(picture));
            // The image holds its own reference to the pixbuf, so the one from PicturePixbuf is
            // given back.
            g_object_unref(picture);
        } else {
            gtk_widget_set_size_request(button, layout.picture_width, layout.picture_height);
        }
        gtk_widget_set_tooltip_text(button, entry.tooltip.c_str());
        // The number itself is packed into the pointer, so there is nothing to allocate or free.
        g_object_set_data(G_OBJECT(button), "command", GUINT_TO_POINTER(entry.command));
        g_signal_connect(button, "clicked", G_CALLBACK(&Impl::OnClicked), impl_.get());
        gtk_grid_attach(GTK_GRID(grid), button, column, row, 1, 1);
        if (impl_->first_button == nullptr) {
            impl_->first_button = button;
        }
        ++column;
        // An entry with row_ends set is the last in its row: if the second of three has it, they
        // land at column 0 and 1 of row 0 and column 0 of row 1.
        if (entry.row_ends) {
            column = 0;
            ++row;
        }
    }
    // The style contexts keep their own references to the provider.
    g_object_unref(css);
    // Only the grid and its children are made visible. The window itself waits for Show, which
    // doesn't reveal children.
    gtk_widget_show_all(grid);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&Impl::OnFocusOut), impl_.get());
    g_signal_connect(window, "key-release-event", G_CALLBACK(&Impl::OnKeyRelease), impl_.get());
    // gtk_widget_hide_on_delete returns TRUE, which stops GTK from destroying the window and
    // leaving impl_->window dangling.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    return true;
}

// The handler is looked up at the click, so it may be set before or after Create, or replaced
// later.
void GtkButtonPopup::SetCommandHandler(std::function<void(uint32_t command)> handler) {
    impl_->handler = std::move(handler);
}

void GtkButtonPopup::MoveTo(ScreenPoint where) {
    if (impl_->window != nullptr) {
        gtk_window_move(GTK_WINDOW(impl_->window), where.x, where.y);
    }
}

void GtkButtonPopup::Show(bool shown) {
    if (impl_->window == nullptr) {
        return;
    }
    if (!shown) {
        gtk_widget_hide(impl_->window);
        return;
    }
    // Presenting also asks for the input focus, which the popup must have had for OnFocusOut to
    // close it later.
    gtk_window_present(GTK_WINDOW(impl_->window));
    if (impl_->first_button != nullptr) {
        gtk_widget_grab_focus(impl_->first_button);
    }
}

bool GtkButtonPopup::IsShown() const {
    return impl_->window != nullptr && gtk_widget_get_visible(impl_->window);
}

}  // namespace torvex::platform
