#pragma once

#include <memory>

#include "platform/loop.h"
#include "platform/viewer_window.h"

namespace torvex::platform {

// The viewer window on the desktop: a top-level GTK window that scrolls a drawing area of the
// frame's size, painted from the frame, taking keys, pointer and the clipboard selection. It
// opens on the loop's thread, which must be GTK's. The window answers kViewerTitleMessage.
std::unique_ptr<ViewerWindow> CreateGtkViewerWindow(Loop& loop, ViewerWindow::Listener& listener,
                                                    ViewerFrame& frame);

}  // namespace torvex::platform
