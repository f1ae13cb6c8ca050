#pragma once

#include <vector>

#include "platform/rect.h"

namespace torvex::platform {

// Where a window that the program means to show at `wanted` goes instead, so that it does not lie
// over the windows `taken` (another copy's): where it is wanted when it covers none of them, else,
// inside the desktop, beside, below or above them, where it covers the least of them, the nearest
// such place to `wanted` first. An empty desktop leaves it where it is wanted.
Rect PlaceBeside(const Rect& wanted, const std::vector<Rect>& taken, const Rect& desktop);

}  // namespace torvex::platform
