#pragma once

#include <vector>

#include "deskshare/ds_encoder.h"
#include "deskshare/zlib_stream.h"

namespace torvex {

// Zlib: horizontal strips of about 8192 pixels, each the deflated raw pixels on one stream that
// lives as long as the viewer's connection.
class DSZlibEncoder : public DSEncoder {
public:
    const char* GetEncodingName() const override { return "Zlib"; }
    std::size_t RequiredBufferSize(int width, int height) const override;
    int NumCodedRects(const DSRect& rect) override;
    std::size_t EncodeRect(const uint8_t* source, DSOutStream& connection, std::span<uint8_t> dest,
                           const DSRect& rect) override;

private:
    static int StripRows(int width);
    std::size_t EncodeOneRect(const uint8_t* source, DSOutStream& connection,
                              std::span<uint8_t> dest, const DSRect& strip);

    std::vector<uint8_t> working_;
    DeflateStream stream_;
};

}  // namespace torvex
