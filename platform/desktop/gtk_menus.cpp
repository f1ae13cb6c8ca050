#include "platform/desktop/gtk_menus.h"

#include <gtk/gtk.h>

#include "platform/desktop/toolkit_runs.h"

namespace torvex::platform {
namespace {

constexpr const char* kCommandKey = "torvex-command";
constexpr const char* kChosenKey = "torvex-chosen";
constexpr const char* kChosenDataKey = "torvex-chosen-data";

// "&About" becomes "_About": the toolkit marks mnemonics with "_". The shortcut text after a tab
// is not shown.
std::string MnemonicLabel(const std::string& label) {
    std::string out;
    for (std::size_t i = 0; i < label.size() && label[i] != '\t'; ++i) {
        const char c = label[i];
        if (c == '&' && i + 1 < label.size() && label[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&') {
            out += '_';
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

void OnActivate(GtkMenuItem* item, gpointer) {
    auto chosen = reinterpret_cast<MenuChosen>(g_object_get_data(G_OBJECT(item), kChosenKey));
    if (chosen != nullptr) {
        chosen(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey)),
               g_object_get_data(G_OBJECT(item), kChosenDataKey));
    }
}

struct PopupRun {
    uint32_t chosen = 0;
    GMainLoop* loop = nullptr;
};

void OnPopupChosen(uint32_t command, void* data) {
    static_cast<PopupRun*>(data)->chosen = command;
}

// The shell is deactivated before the chosen entry is activated, within one dispatch; the loop
// ends after both.
void OnPopupDeactivate(GtkMenuShell*, gpointer data) {
    g_main_loop_quit(static_cast<PopupRun*>(data)->loop);
}

// The event that opens a menu: the one being handled, or, for a menu opened later (a page's link
// reports its click after the toolkit's event is done), a press of the pointer at the point.
// Owned by the caller.
GdkEvent* TriggerEvent(GdkWindow* window, ScreenPoint where) {
    if (GdkEvent* current = gtk_get_current_event()) {
        return current;
    }
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(window));
    press->button.time = GDK_CURRENT_TIME;
    press->button.x_root = where.x;
    press->button.y_root = where.y;
    press->button.x = where.x;
    press->button.y = where.y;
    press->button.button = GDK_BUTTON_PRIMARY;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    if (seat != nullptr) {
        gdk_event_set_device(press, gdk_seat_get_pointer(seat));
    }
    return press;
}

}  // namespace

GtkWidget* BuildGtkMenu(const std::vector<MenuItem>& items, bool bar, MenuChosen chosen,
                        void* data) {
    GtkWidget* menu = bar ? gtk_menu_bar_new() : gtk_menu_new();
    for (const MenuItem& item : items) {
        GtkWidget* entry = nullptr;
        if (item.label.empty()) {
            entry = gtk_separator_menu_item_new();
        } else {
            if (item.checked) {
                // Marked before the choice is listened to, so that marking chooses nothing.
                entry = gtk_check_menu_item_new_with_mnemonic(MnemonicLabel(item.label).c_str());
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(entry), TRUE);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), TRUE);
            } else {
                entry = gtk_menu_item_new_with_mnemonic(MnemonicLabel(item.label).c_str());
            }
            gtk_widget_set_sensitive(entry, item.enabled ? TRUE : FALSE);
            if (!item.items.empty()) {
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry),
                                          BuildGtkMenu(item.items, false, chosen, data));
            } else {
                g_object_set_data(G_OBJECT(entry), kCommandKey, GUINT_TO_POINTER(item.command));
                g_object_set_data(G_OBJECT(entry), kChosenKey, reinterpret_cast<gpointer>(chosen));
                g_object_set_data(G_OBJECT(entry), kChosenDataKey, data);
                g_signal_connect(entry, "activate", G_CALLBACK(&OnActivate), nullptr);
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    return menu;
}

uint32_t DesktopPopupMenu::Track(const std::vector<MenuItem>& items, ScreenPoint where,
                                 ChildWindow* owner) {
    PopupRun run;
    run.loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* menu = BuildGtkMenu(items, false, &OnPopupChosen, &run);
    g_object_ref_sink(menu);
    if (owner != nullptr && owner->ToolkitWidget() != nullptr) {
        gtk_menu_attach_to_widget(GTK_MENU(menu), static_cast<GtkWidget*>(owner->ToolkitWidget()),
                                  nullptr);
    }
    g_signal_connect(menu, "deactivate", G_CALLBACK(&OnPopupDeactivate), &run);
    GdkWindow* root = gdk_get_default_root_window();
    const GdkRectangle point{where.x, where.y, 1, 1};
    GdkEvent* trigger = TriggerEvent(root, where);
    gtk_menu_popup_at_rect(GTK_MENU(menu), root, &point, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (gtk_widget_get_visible(menu)) {
        const ToolkitRun open([menu] { gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu)); });
        g_main_loop_run(run.loop);
    }
    g_signal_handlers_disconnect_by_data(menu, &run);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    g_main_loop_unref(run.loop);
    return run.chosen;
}

uint32_t DesktopPopupMenu::TrackAtPointer(const std::vector<MenuItem>& items, ChildWindow* owner) {
    ScreenPoint where;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
        gdk_device_get_position(pointer, nullptr, &where.x, &where.y);
    }
    return Track(items, where, owner);
}

}  // namespace torvex::platform
