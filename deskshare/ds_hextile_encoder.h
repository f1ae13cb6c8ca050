#pragma once

#include "deskshare/ds_encoder.h"

namespace torvex {

// Hextile: 16 x 16 tiles, each raw or a background with sub-rectangles, colours carried from
// tile to tile within a rectangle.
class DSHextileEncoder : public DSEncoder {
public:
    const char* GetEncodingName() const override { return "Hextile"; }
    std::size_t RequiredBufferSize(int width, int height) const override;
    std::size_t EncodeRectInBuffer(const uint8_t* source, std::span<uint8_t> dest,
                                   const DSRect& rect) override;

private:
    template <typename T>
    std::size_t EncodeTiles(const uint8_t* source, uint8_t* dest, const DSRect& rect);
};

}  // namespace torvex
