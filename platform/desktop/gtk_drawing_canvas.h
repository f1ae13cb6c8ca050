#pragma once

#include <memory>

#include "platform/drawing_canvas.h"

namespace torvex::platform {

// A drawing canvas on the desktop: a GtkDrawingArea painted with cairo, in a scrolled window.
std::unique_ptr<DrawingCanvas> CreateGtkDrawingCanvas();

}  // namespace torvex::platform
