#pragma once

#include "deskshare/ds_encoder.h"
#include "deskshare/zlib_stream.h"

namespace torvex {

// ZlibHex: Hextile whose raw tiles and longer tile bodies are deflated, on two streams that live
// as long as the viewer's connection. Output leaves in pieces while a large rectangle is coded.
class DSZlibHexEncoder : public DSEncoder {
public:
    const char* GetEncodingName() const override { return "ZlibHex"; }
    std::size_t RequiredBufferSize(int width, int height) const override;
    std::size_t EncodeRect(const uint8_t* source, DSOutStream& connection, std::span<uint8_t> dest,
                           const DSRect& rect) override;

private:
    // Deflates length bytes into output (room 2 x length); the bytes produced, or -1.
    long ZlibCompress(const uint8_t* input, uint8_t* output, std::size_t length,
                      DeflateStream& stream);
    template <typename T>
    std::size_t EncodeTiles(const uint8_t* source, std::span<uint8_t> dest, DSOutStream& connection,
                            const DSRect& rect);

    DeflateStream raw_stream_;
    DeflateStream body_stream_;
};

}  // namespace torvex
