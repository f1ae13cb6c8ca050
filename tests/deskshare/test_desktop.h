#pragma once

#include "deskshare/ds_desktop.h"
#include "deskshare/pixel_format.h"
#include "platform/headless/memory_desktop.h"

namespace torvex::test {

// The layout of a screen whose pixels are of the format.
inline platform::ScreenLayout LayoutOf(const PixelFormat& format, int width, int height) {
    platform::ScreenLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bits_per_pixel = format.bits_per_pixel;
    layout.depth = format.depth;
    layout.true_colour = format.true_colour != 0;
    layout.red_mask = uint32_t{format.red_max} << format.red_shift;
    layout.green_mask = uint32_t{format.green_max} << format.green_shift;
    layout.blue_mask = uint32_t{format.blue_max} << format.blue_shift;
    return layout;
}

// A screen in memory and the screen server's desktop over it, capturing, without its thread.
struct TestDesktop {
    TestDesktop(const PixelFormat& format, int width, int height, bool shared_bits)
        : screen(LayoutOf(format, width, height)), desktop(screen, shared_bits) {
        desktop.OpenCapture();
    }

    platform::MemoryDesktop screen;
    DSDesktop desktop;
};

}  // namespace torvex::test
