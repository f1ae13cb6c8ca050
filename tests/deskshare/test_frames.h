/*
 * Builds test pictures and carries them through an encoder and back. A Frame holds 32-bit server
 * pixels; SetUp prepares an encoder for that frame and a viewer format and has to run before
 * EncodeRects, which gathers the wire bytes and the announced rectangle count. Decode turns such
 * bytes into a bitmap with a new decoder, given the same size and viewer format. DesktopFrame
 * supplies a repeatable mixed picture for encoders that choose by content.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "deskshare/ds_encoder.h"
#include "deskshare/ds_frame_bitmap.h"
#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_rect_decoder.h"
#include "deskshare/pixel_format.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"

namespace torvex::test {

// Viewer formats at each size, least significant byte first as the viewer asks.
inline PixelFormat Viewer8() {
    // Red sits in the low three bits, green above it and blue in the top two: full red is 0x07,
    // full blue 0xC0 and white 0xFF.
    return PixelFormat{8, 8, 0, 1, 7, 7, 3, 0, 3, 6};
}
inline PixelFormat Viewer16() {
    return PixelFormat{16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
}
inline PixelFormat Viewer32() {
    return PixelFormat::TrueColour32();
}

// A 32-bit server frame (8-8-8 at shifts 16, 8, 0).
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    // The bytes start at zero, so a new frame is black. Several tests draw on that and set only
    // the other colour.
    Frame(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4) {}

    void Set(int x, int y, uint32_t rgb) {
        // Copies the value in the host's byte order; x and y must lie inside the frame, as nothing
        // is clipped here.
        std::memcpy(&bytes[(static_cast<std::size_t>(y) * width + x) * 4], &rgb, 4);
    }
    uint32_t Get(int x, int y) const {
        uint32_t rgb;
        std::memcpy(&rgb, &bytes[(static_cast<std::size_t>(y) * width + x) * 4], 4);
        return rgb;
    }
    void Fill(const DSRect& r, uint32_t rgb) {
        // Right and bottom are exclusive, so {0, 0, 16, 8} fills 16 x 8 pixels and an empty
        // rectangle draws nothing.
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                Set(x, y, rgb);
            }
        }
    }
    DSRect Bounds() const { return DSRect{0, 0, width, height}; }
};

inline uint32_t LittleEndian32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
    // does not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t Rgb(int r, int g, int b) {
    // Each channel is cut to 8 bits, so 256 becomes 0 instead of spilling into its neighbour.
    return (static_cast<uint32_t>(r & 255) << 16) | ((g & 255) << 8) | (b & 255);
}

// A desktop-like picture: a plain backdrop, a window with lines of text, a gradient title bar
// and a photograph-like area.
inline Frame DesktopFrame(int width, int height, unsigned seed = 7) {
    Frame f(width, height);
    f.Fill(f.Bounds(), Rgb(58, 110, 165));
    const DSRect window{width / 10, height / 10, width * 7 / 10, height * 8 / 10};
    f.Fill(window, Rgb(255, 255, 255));
    for (int x = window.left; x < window.right; ++x) {
        // Runs from 0 to at most 254 across the title bar, whose colour goes from (0, 40, 200) to
        // about (127, 124, 73).
        const int t = (x - window.left) * 255 / std::max(1, window.Width());
        for (int y = window.top; y < std::min(window.top + 20, window.bottom); ++y) {
            f.Set(x, y, Rgb(t / 2, t / 3 + 40, 200 - t / 2));
        }
    }
    // A fixed generator keeps the picture the same on every run for a given seed. The text and the
    // photograph draw from one sequence, so adding or removing a call changes everything drawn
    // after it. The higher bits are used because the low bits of such a generator repeat quickly.
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    // A line is drawn only if its 9 rows fit. In a 300 x 40 frame the window spans rows 4 to 31,
    // the first line would start at 30, and no text appears.
    for (int y = window.top + 26; y + 9 < window.bottom; y += 14) {
        for (int x = window.left + 6; x + 6 < window.right - 40; x += 7) {
            if (next() % 6 == 0) {
                continue;  // a space between words
            }
            for (int j = 0; j < 9; ++j) {
                for (int i = 0; i < 5; ++i) {
                    if (next() % 3 == 0) {
                        f.Set(x + i, y + j, next() % 4 == 0 ? Rgb(0, 0, 160) : Rgb(20, 20, 20));
                    }
                }
            }
        }
    }
    const DSRect photo{width * 3 / 4, height / 5, width - 4, height - 4};
    for (int y = photo.top; y < photo.bottom; ++y) {
        for (int x = photo.left; x < photo.right; ++x) {
            const double u = x * 0.05;
            const double v = y * 0.07;
            // The waves vary slowly while 0 to 6 of noise breaks up runs of equal pixels. Red
            // stays within 38 to 224, so no channel wraps in Rgb.
            const int r = static_cast<int>(128 + 90 * std::sin(u) * std::cos(v)) + next() % 7;
            const int g = static_cast<int>(120 + 80 * std::sin(u + v)) + next() % 7;
            const int b = static_cast<int>(100 + 60 * std::cos(u * 0.7 - v)) + next() % 7;
            f.Set(x, y, Rgb(r, g, b));
        }
    }
    return f;
}

// Prepares an encoder for a 32-bit frame and the viewer's format, as the frame store does.
inline void SetUp(DSEncoder& encoder, const Frame& frame, const PixelFormat& viewer,
                  int compress = 6, int quality = -1, bool last_rect = false) {
    encoder.Init();
    encoder.SetLocalFormat(PixelFormat::TrueColour32(), frame.width, frame.height);
    encoder.SetCompressLevel(compress);
    // At -1 the Tight encoder sends a smooth picture through its gradient filter; at 2 it sends
    // JPEG.
    encoder.SetQualityLevel(quality);
    encoder.SetLastRect(last_rect);
    encoder.SetRemoteFormat(viewer);
}

// One update's rectangles as they would go on the wire, and how many there were.
struct Encoded {
    std::vector<uint8_t> bytes;
    int announced = 0;  // sum of NumCodedRects; 0 when any was unknown
    bool unknown = false;
};

inline Encoded EncodeRects(DSEncoder& encoder, const Frame& frame,
                           const std::vector<DSRect>& rects) {
    Encoded result;
    std::vector<uint8_t> buffer(encoder.RequiredBufferSize(frame.width, frame.height));
    // Asks for the counts before encoding anything, in the order a real update needs them. Asking
    // can change an encoder's state, as with CoRRE piece sizes, so an extra call may alter the
    // output.
    for (const DSRect& r : rects) {
        const int n = encoder.NumCodedRects(r);
        // A count of 0 means the encoder cannot tell beforehand. It sets the flag and adds
        // nothing, so the sum covers the rectangles whose count is known.
        result.unknown = result.unknown || n == 0;
        result.announced += n;
    }
    DSMemoryOutStream out;
    for (const DSRect& r : rects) {
        const std::size_t n = encoder.EncodeRect(frame.bytes.data(), out, buffer, r);
        // The encoder may already have written part of the rectangle to the stream; the n bytes
        // left in the buffer are its end and must follow.
        out.Write(buffer.data(), n);
    }
    result.bytes = std::move(out.bytes);
    return result;
}

// Decodes rectangles until the data ends; returns how many there were.
inline int DecodeAll(const std::vector<uint8_t>& bytes, DSRectDecoder& decoder,
                     DSMemoryInStream& in) {
    int count = 0;
    while (in.Remaining() > 0) {
        uint8_t header[kRectHeaderSize];
        in.ReadExact(header, sizeof(header));
        decoder.DecodeRect(GetS32(header + 8), GetU16(header), GetU16(header + 2),
                           GetU16(header + 4), GetU16(header + 6));
        ++count;
    }
    (void)bytes;
    return count;
}

struct Decoded {
    std::unique_ptr<DSFrameBitmap> bitmap;
    int rects = 0;
};

inline Decoded Decode(const std::vector<uint8_t>& bytes, int width, int height,
                      const PixelFormat& viewer) {
    // The result owns the bitmap, which therefore outlives the local stream and decoder that draw
    // into it.
    Decoded result{std::make_unique<DSFrameBitmap>(width, height), 0};
    DSMemoryInStream in(bytes);
    // The decoder starts without history, so the bytes must begin where the encoder's own zlib
    // streams began.
    DSRectDecoder decoder(in, *result.bitmap, viewer);
    result.rects = DecodeAll(bytes, decoder, in);
    return result;
}

}  // namespace torvex::test
