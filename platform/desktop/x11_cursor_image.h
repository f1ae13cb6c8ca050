#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop.h"

namespace torvex::platform {

// A cursor's picture from the X server's 32-bit pixels (alpha in the top byte, colours
// premultiplied by it). A picture of nothing but black, white and transparent pixels becomes a
// monochrome cursor, which viewers of two-colour cursors can take; any other a colour cursor,
// opaque where its alpha is at least half.
CursorImage CursorFromArgb(const std::vector<uint32_t>& argb, int width, int height, int hotspot_x,
                           int hotspot_y);

}  // namespace torvex::platform
