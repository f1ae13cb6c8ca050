#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torvex {

// libjpeg for Tight's photographic rectangles. libjpeg's errors come back as results here: the
// default handler would end the process on hostile data.
class JpegCodec {
public:
    // Gives the packed 8-bit RGB bytes of row y (width x 3) into rgb.
    using RowSource = void (*)(void* context, int y, uint8_t* rgb);
    // Receives row y of a decoded image (width x 3 RGB bytes).
    using RowSink = void (*)(void* context, int y, const uint8_t* rgb);

    // Baseline JPEG of width x height at quality into out; the size, or 0 when it failed or did
    // not fit (nothing is ever written past out).
    static std::size_t Compress(int width, int height, int quality, RowSource source, void* context,
                                std::span<uint8_t> out);

    enum class DecodeResult {
        kDone,        // every row handed over
        kWrongShape,  // not width x height RGB: nothing handed over
        kTruncated,   // the data ended early: the rows before that were handed over
        kCorrupt,     // libjpeg refused the data
    };
    static DecodeResult Decompress(std::span<const uint8_t> data, int width, int height,
                                   RowSink sink, void* context);
};

}  // namespace torvex
