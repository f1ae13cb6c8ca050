/*
 * Shows a status icon in the X notification area and turns GTK's button events on it into messages
 * posted to an owner window. Add creates the icon and connects the handlers, Remove undoes both,
 * and the destructor goes through Remove. A left click is held back by a timeout that a double
 * click cancels, while a right click is posted as soon as the button is released.
 */
#include "platform/desktop/gtk_tray_icon.h"

#include <gtk/gtk.h>

namespace torvex::platform {

// The status icon is the only way to reach the X system tray from GTK 3; it is deprecated in
// favour of a D-Bus protocol that a bare X server has no host for.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GtkTrayIcon::~GtkTrayIcon() {
    Remove();
}

bool GtkTrayIcon::Add(WindowHandle owner, uint32_t callback_message, uint32_t id,
                      const std::string& tip) {
    if (icon_ != nullptr) {
        return false;
    }
    // The list is the caller's to free but its pixbufs are not, so only the list is freed. An
    // empty list means no default icon was set, and Add then fails before anything is stored.
    GList* icons = gtk_window_get_default_icon_list();
    if (icons == nullptr) {
        return false;
    }
    icon_ = gtk_status_icon_new_from_pixbuf(GDK_PIXBUF(icons->data));
    g_list_free(icons);
    owner_ = owner;
    message_ = callback_message;
    id_ = id;
    gtk_status_icon_set_tooltip_text(icon_, tip.c_str());
    gtk_status_icon_set_title(icon_, tip.c_str());
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&GtkTrayIcon::OnButtonPress), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&GtkTrayIcon::OnButtonRelease),
                     this);
    gtk_status_icon_set_visible(icon_, TRUE);
    return true;
}

void GtkTrayIcon::Remove() {
    // Done before the icon is tested, since a pending timeout holds a raw pointer to this object
    // and must not outlive it.
    CancelClick();
    if (icon_ == nullptr) {
        return;
    }
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
    icon_ = nullptr;
}

bool GtkTrayIcon::IsReachable() const {
    return icon_ != nullptr && gtk_status_icon_is_embedded(icon_) != FALSE;
}

int GtkTrayIcon::OnButtonPress(GtkStatusIcon* /*icon*/, GdkEventButton* event, void* self) {
    auto* tray = static_cast<GtkTrayIcon*>(self);
    tray->pointer_ = {static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    // GDK sends press, release, press, double press, release. The first release has started the
    // timeout, which is stopped here, and the flag lets the last release pass without starting
    // another.
    if (event->button == 1 && event->type == GDK_2BUTTON_PRESS) {
        tray->CancelClick();
        tray->in_double_click_ = true;
        tray->Post(kTrayLeftDoubleClick);
    }
    // GTK's own handling would only emit signals nobody listens to.
    return TRUE;
}

int GtkTrayIcon::OnButtonRelease(GtkStatusIcon* /*icon*/, GdkEventButton* event, void* self) {
    auto* tray = static_cast<GtkTrayIcon*>(self);
    tray->pointer_ = {static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    if (event->button == 3) {
        tray->Post(kTrayRightButtonUp);
    } else if (event->button == 1) {
        if (tray->in_double_click_) {
            tray->in_double_click_ = false;
        } else {
            tray->CancelClick();
            int double_click_ms = 400;
            g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_ms,
                         nullptr);
            tray->click_source_ = g_timeout_add(static_cast<guint>(double_click_ms),
                                                &GtkTrayIcon::OnClickTimeout, tray);
        }
    }
    return TRUE;
}

int GtkTrayIcon::OnClickTimeout(void* self) {
    auto* tray = static_cast<GtkTrayIcon*>(self);
    // The source ends with this return, so its id is cleared first and CancelClick cannot remove
    // it a second time.
    tray->click_source_ = 0;
    tray->Post(kTrayLeftButtonUp);
    return G_SOURCE_REMOVE;
}

void GtkTrayIcon::CancelClick() {
    if (click_source_ != 0) {
        g_source_remove(click_source_);
        click_source_ = 0;
    }
}

// Posted, so that a menu the owner shows runs outside GTK's signal emission.
void GtkTrayIcon::Post(intptr_t pointer) {
    PostMessage(owner_, message_, id_, pointer);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace torvex::platform
