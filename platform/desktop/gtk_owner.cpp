#include "platform/desktop/gtk_owner.h"

#include <gtk/gtk.h>

namespace torvex::platform {

GtkWindow* OwnerWindowOf(ChildWindow* owner) {
    if (owner == nullptr || owner->ToolkitWidget() == nullptr) {
        return nullptr;
    }
    GtkWidget* top = gtk_widget_get_toplevel(static_cast<GtkWidget*>(owner->ToolkitWidget()));
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

HeldDialog::HeldDialog(GtkWidget* dialog) : dialog_(GTK_WIDGET(g_object_ref(dialog))) {}

HeldDialog::~HeldDialog() {
    gtk_widget_destroy(dialog_);
    g_object_unref(dialog_);
}

}  // namespace torvex::platform
