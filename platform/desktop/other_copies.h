#pragma once

#include <vector>

#include "platform/rect.h"

struct _GdkDisplay;

namespace torvex::platform {

// The screen rectangles of the shown top-level windows of the program's other copies on that
// display: the windows of other processes that bear the program's window class. Menus and other
// windows that no window manager places are not among them. Empty on a display that is not X's.
std::vector<Rect> OtherCopiesWindows(_GdkDisplay* display);

}  // namespace torvex::platform
