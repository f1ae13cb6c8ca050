#include <cstddef>
#include <cstdint>

#include "deskshare/ds_frame_bitmap.h"
#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_rect_decoder.h"
#include "deskshare/pixel_format.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/viewer_exception.h"

// Input: a byte choosing the viewer's format, then up to 16 rectangles, each a byte choosing
// cursor shape (both forms), pointer position, Raw or CopyRect, x, y, width and height as a
// byte each, and its wire data; all decoded on one connection into a 64 x 64 frame, so that
// shapes, moves and the cursor's hiding around drawn rectangles meet.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace torvex;
    if (size < 1) {
        return 0;
    }
    static const int32_t kEncodings[] = {ENC_X_CURSOR, ENC_RICH_CURSOR, ENC_POINTER_POS, ENC_RAW,
                                         ENC_COPYRECT};
    static const PixelFormat kFormats[] = {PixelFormat{8, 8, 0, 1, 7, 7, 3, 0, 3, 6},
                                           PixelFormat{16, 16, 0, 1, 31, 63, 31, 11, 5, 0},
                                           PixelFormat::TrueColour32()};
    DSFrameBitmap bitmap(64, 64);
    DSMemoryInStream in({data + 1, size - 1});
    try {
        DSRectDecoder decoder(in, bitmap, kFormats[data[0] % 3]);
        for (int i = 0; i < 16 && in.Remaining() >= 5; ++i) {
            uint8_t header[5];
            in.ReadExact(header, sizeof(header));
            decoder.DecodeRect(kEncodings[header[0] % 5], header[1] % 80, header[2] % 80, header[3],
                               header[4]);
        }
        decoder.Cursor().Free();
    } catch (const Exception&) {
        // Refused or cut short: the connection would end here.
    }
    return 0;
}
