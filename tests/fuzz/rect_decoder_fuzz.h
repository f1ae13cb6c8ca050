#pragma once

#include <cstddef>
#include <cstdint>

#include "deskshare/ds_frame_bitmap.h"
#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_rect_decoder.h"
#include "deskshare/pixel_format.h"
#include "deskshare/viewer_exception.h"

namespace torvex::fuzz {

// Input: a byte choosing the viewer's format (8, 16 or 32 bits per pixel), the rectangle's x, y,
// width and height as one byte each, then the wire data of up to eight rectangles of the
// encoding in a row, decoded on one connection's state into a 64 x 64 frame.
inline int FuzzRectDecoder(int32_t encoding, const uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    static const PixelFormat kFormats[] = {PixelFormat{8, 8, 0, 1, 7, 7, 3, 0, 3, 6},
                                           PixelFormat{16, 16, 0, 1, 31, 63, 31, 11, 5, 0},
                                           PixelFormat::TrueColour32()};
    const PixelFormat& format = kFormats[data[0] % 3];
    DSFrameBitmap bitmap(64, 64);
    DSMemoryInStream in({data + 5, size - 5});
    try {
        DSRectDecoder decoder(in, bitmap, format);
        for (int i = 0; i < 8 && in.Remaining() > 0; ++i) {
            decoder.DecodeRect(encoding, data[1] % 80, data[2] % 80, data[3], data[4]);
        }
    } catch (const Exception&) {
        // Refused or cut short: the connection would end here.
    }
    return 0;
}

}  // namespace torvex::fuzz
