/*
 * Derives from the viewer's options the encodings to request, the pixel format and the window's
 * display settings. ViewerEncodings also writes to the options: a disabled preferred encoding is
 * moved down to the next enabled one, and the caller sees the change. The other two functions only
 * read them.
 */
#include "deskshare/viewer_options.h"

#include "deskshare/rfb_constants.h"

namespace torvex {

std::vector<int32_t> ViewerEncodings(ViewerOptions& options) {
    std::vector<int32_t> list;
    const auto enabled = [&](int32_t number) {
        return options.encoding_enabled[static_cast<std::size_t>(number)];
    };
    // Counting down lets the next pass meet a lowered preference: with 7 preferred but 7 and 6
    // disabled, it drops to 5, which is listed first if enabled.
    for (int32_t number = 8; number >= 0; --number) {
        if (static_cast<int32_t>(options.preferred_encoding) != number) {
            continue;
        }
        if (enabled(number)) {
            list.push_back(number);
        } else {
            --options.preferred_encoding;
        }
    }
    for (int32_t number = 8; number >= 0; --number) {
        // The preferred one is already in the list and must not appear twice.
        if (enabled(number) && static_cast<int32_t>(options.preferred_encoding) != number) {
            list.push_back(number);
        }
    }
    const bool zlib_family = enabled(ENC_ZLIB) || enabled(ENC_TIGHT) || enabled(ENC_ZLIBHEX);
    // The level is added to a base code, so one above 9 would run past the ten codes for levels.
    if (zlib_family && options.send_compression_level && options.compression_level <= 9) {
        list.push_back(ENC_COMPRESS_LEVEL_0 + static_cast<int32_t>(options.compression_level));
    }
    if (options.cursor_shape_updates) {
        list.push_back(ENC_X_CURSOR);
        list.push_back(ENC_RICH_CURSOR);
        if (!options.ignore_pointer_position) {
            list.push_back(ENC_POINTER_POS);
        }
    }
    if (options.send_quality_level && options.quality_level <= 9) {
        list.push_back(ENC_QUALITY_LEVEL_0 + static_cast<int32_t>(options.quality_level));
    }
    list.push_back(ENC_LAST_RECT);
    list.push_back(ENC_NEW_FB_SIZE);
    return list;
}

PixelFormat ViewerPixelFormat(const ViewerOptions& options, const PixelFormat& server) {
    if (options.eight_bit_colour) {
        // Three bits of red, three of green and two of blue: white is 7 + 56 + 192 = 255.
        return PixelFormat{8, 8, 0, 1, 7, 7, 3, 0, 3, 6};
    }
    // A colour-mapped server is asked for 16-bit true colour instead, with six bits for red and
    // five each for green and blue.
    if (!server.true_colour) {
        return PixelFormat{16, 16, 0, 1, 63, 31, 31, 0, 6, 11};
    }
    return server;
}

platform::ViewerDisplay ViewerDisplayOf(const ViewerOptions& options) {
    platform::ViewerDisplay display;
    // A zero on either side of the ratio leaves the display's default scale.
    if (options.scaling && options.scale_numerator != 0 && options.scale_denominator != 0) {
        display.scale_numerator = options.scale_numerator;
        display.scale_denominator = options.scale_denominator;
    }
    display.full_screen = options.full_screen;
    switch (options.cursor_kind) {
        case 2:
            display.cursor = platform::ViewerCursor::kArrow;
            break;
        case 0:
            display.cursor = platform::ViewerCursor::kCrosshair;
            break;
        default:
            display.cursor = platform::ViewerCursor::kDot;
    }
    display.restore_on_bell = options.restore_on_bell;
    display.paint_delay_ms = options.paint_delay_ms;
    return display;
}

}  // namespace torvex
