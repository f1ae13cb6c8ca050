#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "deskshare/pixel_format.h"
#include "platform/viewer_window.h"

namespace torvex {

// How a viewer connection behaves; the desktop-share session uses the defaults.
struct ViewerOptions {
    bool view_only = false;
    bool full_screen = false;
    bool eight_bit_colour = false;
    uint32_t preferred_encoding = 7;
    bool swap_buttons = false;
    bool emulate_three_buttons = true;
    uint32_t emulation_timeout_ms = 100;
    uint32_t emulation_fuzz = 4;
    bool shared = true;
    bool restore_on_bell = false;
    bool disable_clipboard = false;
    uint32_t cursor_kind = 1;
    bool scaling = false;
    uint32_t scale_numerator = 1;
    uint32_t scale_denominator = 1;
    bool send_compression_level = false;
    uint32_t compression_level = 6;
    bool send_quality_level = true;
    uint32_t quality_level = 6;
    bool cursor_shape_updates = true;
    bool ignore_pointer_position = false;
    // One flag per encoding number 0 to 8; 3 names no encoding.
    std::array<bool, 9> encoding_enabled{true, true, true, false, true, true, true, true, true};
    uint32_t paint_delay_ms = 0;
};

// The SetEncodings list the options ask for: the preferred encoding first (lowered, and stored
// back, while it names a disabled one), every other enabled one from 8 down, then the
// pseudo-encodings.
std::vector<int32_t> ViewerEncodings(ViewerOptions& options);

// The format the viewer asks the server for: the 8-bit one when asked, a 16-bit true-colour one
// for a colour-mapped server, else the server's own.
PixelFormat ViewerPixelFormat(const ViewerOptions& options, const PixelFormat& server);

// How the window shows the frame: stretched only with scaling on (a zero in the ratio counts as
// 1), with the window cursor the cursor kind names (2 the arrow, 0 the crosshair, any other the
// dot), and the changed areas blacked out for the paint delay before they are painted.
platform::ViewerDisplay ViewerDisplayOf(const ViewerOptions& options);

}  // namespace torvex
