#pragma once

#include "platform/child_window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace torvex::platform {

// The top-level GTK window that holds the owner's widget; null for no owner or one without a
// window.
GtkWindow* OwnerWindowOf(ChildWindow* owner);

// Holds a dialog from its making until it goes out of scope, and destroys it then. A dialog that
// its owner's window took with it when that went (GTK_DIALOG_DESTROY_WITH_PARENT) while the dialog
// ran is destroyed but still there, so destroying it again does nothing.
class HeldDialog {
public:
    explicit HeldDialog(GtkWidget* dialog);
    ~HeldDialog();

    HeldDialog(const HeldDialog&) = delete;
    HeldDialog& operator=(const HeldDialog&) = delete;

private:
    GtkWidget* dialog_;
};

}  // namespace torvex::platform
