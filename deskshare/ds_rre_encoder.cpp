#include "deskshare/ds_rre_encoder.h"

#include <new>

#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"
#include "deskshare/rre_subrect_coder.h"

namespace torvex {

std::size_t DSRREEncoder::RequiredBufferSize(int width, int height) const {
    return DSEncoder::RequiredBufferSize(width, height) + 4;
}

std::size_t DSRREEncoder::EncodeRectInBuffer(const uint8_t* source, std::span<uint8_t> dest,
                                             const DSRect& rect) {
    return EncodeSubrectRect(source, dest, rect, ENC_RRE, false);
}

std::size_t DSRREEncoder::EncodeSubrectRect(const uint8_t* source, std::span<uint8_t> dest,
                                            const DSRect& rect, int32_t encoding, bool compact) {
    const std::size_t bytes = static_cast<std::size_t>(OutBytes());
    const std::size_t raw_size = bytes * static_cast<std::size_t>(rect.Area());
    constexpr std::size_t kHead = kRectHeaderSize + 4;
    if (!CanEncode() || rect.IsEmpty() || dest.size() < kHead + bytes) {
        return DSEncoder::EncodeRectInBuffer(source, dest, rect);
    }
    try {
        if (working_.size() < raw_size) {
            working_.resize(raw_size);
        }
    } catch (const std::bad_alloc&) {
        return DSEncoder::EncodeRectInBuffer(source, dest, rect);
    }
    Translate(source, working_.data(), rect);
    const std::size_t limit = dest.size() - kHead;
    long count = -1;
    switch (bytes) {
        case 1:
            count = CodeRRESubrects(working_.data(), rect.Width(), rect.Height(),
                                    dest.data() + kHead, limit, compact);
            break;
        case 2:
            count = CodeRRESubrects(reinterpret_cast<uint16_t*>(working_.data()), rect.Width(),
                                    rect.Height(), dest.data() + kHead, limit, compact);
            break;
        default:
            count = CodeRRESubrects(reinterpret_cast<uint32_t*>(working_.data()), rect.Width(),
                                    rect.Height(), dest.data() + kHead, limit, compact);
            break;
    }
    if (count < 0) {
        return DSEncoder::EncodeRectInBuffer(source, dest, rect);
    }
    WriteHeader(dest.data(), rect, encoding);
    PutU32(dest.data() + kRectHeaderSize, static_cast<uint32_t>(count));
    const std::size_t size =
        kHead + bytes + static_cast<std::size_t>(count) * (bytes + (compact ? 4 : 8));
    CountRect(rect, kRectHeaderSize, size - kRectHeaderSize);
    return size;
}

}  // namespace torvex
