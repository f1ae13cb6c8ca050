/*
 * Unpacks wire pixels into the colour values of the frame bitmap. FromBytes first lets ReadPixel
 * join the bytes into a number in the format's byte order, then FromPixel cuts out the three
 * channels and stretches each to 0..255. The converter works from its own copy of the format.
 */
#pragma once

#include <cstdint>

#include "deskshare/pixel_format.h"

namespace torvex {

// The viewer's colour of one wire pixel, as drawn into its frame bitmap: 0x02BBGGRR.
using FrameColour = uint32_t;

// Each channel must be at most 255, or it spills into the next. Red 255, green 128 and blue 0 give
// 0x020080FF.
constexpr FrameColour MakeFrameColour(uint32_t red, uint32_t green, uint32_t blue) {
    return 0x02000000u | (blue << 16) | (green << 8) | red;
}
constexpr uint8_t FrameRed(FrameColour c) {
    return static_cast<uint8_t>(c);
}
constexpr uint8_t FrameGreen(FrameColour c) {
    return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t FrameBlue(FrameColour c) {
    return static_cast<uint8_t>(c >> 16);
}

// Turns wire pixels of the viewer's format into frame colours.
class FrameColourConverter {
public:
    FrameColourConverter() = default;
    explicit FrameColourConverter(const PixelFormat& format) : format_(format) {}

    const PixelFormat& Format() const { return format_; }
    int BytesPerPixel() const { return format_.BytesPerPixel(); }

    // The pixel value of bytes_per_pixel bytes in the format's byte order.
    uint32_t ReadPixel(const uint8_t* p) const {
        switch (format_.bits_per_pixel) {
            case 8:
                return p[0];
            case 16:
                return format_.big_endian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
            default:
                // Sizes other than 8 and 16 read four bytes. The top byte is widened first, as its
                // high bit would land in an int's sign.
                return format_.big_endian
                           ? (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                           : (uint32_t{p[3]} << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
        }
    }

    FrameColour FromPixel(uint32_t p) const {
        return MakeFrameColour(Component(p, format_.red_shift, format_.red_max),
                               Component(p, format_.green_shift, format_.green_max),
                               Component(p, format_.blue_shift, format_.blue_max));
    }

    FrameColour FromBytes(const uint8_t* p) const { return FromPixel(ReadPixel(p)); }

private:
    static uint32_t Component(uint32_t p, uint8_t shift, uint16_t max) {
        if (max == 0 || shift >= 32) {
            return 0;
        }
        // Whole-number scaling keeps both ends exact: with max 31, 31 gives 255 and 16 gives 4080
        // / 31 = 131.
        return ((p >> shift) & max) * 255 / max;
    }

    PixelFormat format_;
};

}  // namespace torvex
