#pragma once

#include "platform/child_window.h"

typedef struct _GtkWindow GtkWindow;

namespace torvex::platform {

// The top-level GTK window that holds the owner's widget; null for no owner or one without a
// window.
GtkWindow* OwnerWindowOf(ChildWindow* owner);

}  // namespace torvex::platform
