#pragma once

#include <vector>

#include "deskshare/ds_encoder.h"

namespace torvex {

// RRE: a background colour and a list of solid sub-rectangles with u16 coordinates.
class DSRREEncoder : public DSEncoder {
public:
    const char* GetEncodingName() const override { return "RRE"; }
    // The count and background can make the data 4 bytes longer than Raw's.
    std::size_t RequiredBufferSize(int width, int height) const override;
    std::size_t EncodeRectInBuffer(const uint8_t* source, std::span<uint8_t> dest,
                                   const DSRect& rect) override;

protected:
    // RRE or CoRRE (compact) of rect into dest with the given encoding number; Raw when that
    // is not smaller, 0 when not even Raw fits dest.
    std::size_t EncodeSubrectRect(const uint8_t* source, std::span<uint8_t> dest,
                                  const DSRect& rect, int32_t encoding, bool compact);

private:
    std::vector<uint8_t> working_;
};

}  // namespace torvex
