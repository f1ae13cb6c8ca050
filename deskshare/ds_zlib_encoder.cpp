/*
 * Cuts a rectangle into horizontal strips and codes each as a rectangle of its own: translated to
 * wire pixels, deflated and put behind a header and a length. A strip is written to the connection
 * only when the next one needs dest, so the last stays in dest and its size is returned for the
 * caller to send. Deflated strips share one stream, so they must reach the viewer in the order
 * they were coded.
 */
#include "deskshare/ds_zlib_encoder.h"

#include <algorithm>
#include <new>

#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"

namespace torvex {
namespace {

constexpr int kStripPixels = 8192;
// Below this many raw bytes the length field and zlib's framing cost more than they save.
constexpr std::size_t kSmallestZlib = 17;

}  // namespace

std::size_t DSZlibEncoder::RequiredBufferSize(int width, int height) const {
    const std::size_t raw = DSEncoder::RequiredBufferSize(width, height);
    return raw + raw / 100 + 12;
}

int DSZlibEncoder::StripRows(int width) {
    // Width 1920 gives 8192 / 1920 = 4 rows, width 5000 gives 10000 / 5000 = 2. The result is at
    // least 1, so EncodeRect's loop always advances.
    return width <= 0 ? 1 : std::max(2 * width, kStripPixels) / width;
}

int DSZlibEncoder::NumCodedRects(const DSRect& rect) {
    if (rect.Height() <= 0) {
        return 1;
    }
    // Must equal the number of strips EncodeRect makes: 1080 rows of width 1920 give 1079 / 4 + 1
    // = 270.
    return (rect.Height() - 1) / StripRows(rect.Width()) + 1;
}

std::size_t DSZlibEncoder::EncodeRect(const uint8_t* source, DSOutStream& connection,
                                      std::span<uint8_t> dest, const DSRect& rect) {
    if (rect.IsEmpty()) {
        return EncodeRaw(source, connection, dest, rect);
    }
    const int rows = StripRows(rect.Width());
    std::size_t size = 0;
    for (int top = rect.top; top < rect.bottom; top += rows) {
        if (size > 0) {
            connection.Write(dest.data(), size);
        }
        const DSRect strip{rect.left, top, rect.right, std::min(top + rows, rect.bottom)};
        size = EncodeOneRect(source, connection, dest, strip);
    }
    return size;
}

std::size_t DSZlibEncoder::EncodeOneRect(const uint8_t* source, DSOutStream& connection,
                                         std::span<uint8_t> dest, const DSRect& strip) {
    const std::size_t raw_size = static_cast<std::size_t>(OutBytes()) * strip.Area();
    const std::size_t room = raw_size + raw_size / 100 + 8;
    constexpr std::size_t kHead = kRectHeaderSize + 4;
    // Each strip has its own header, so one can go raw without affecting the others.
    if (!CanEncode() || raw_size < kSmallestZlib || kHead + room > dest.size()) {
        return EncodeRaw(source, connection, dest, strip);
    }
    try {
        if (working_.size() < raw_size) {
            working_.resize(raw_size);
        }
    } catch (const std::bad_alloc&) {
        return EncodeRaw(source, connection, dest, strip);
    }
    // The stream keeps the level it started with: the viewer's inflate does not care.
    if (!stream_.IsActive() && !stream_.Start(CompressLevel(), false)) {
        return EncodeRaw(source, connection, dest, strip);
    }
    Translate(source, working_.data(), strip);
    const long produced = stream_.Compress({working_.data(), raw_size}, dest.subspan(kHead, room));
    if (produced < 0) {
        return EncodeRaw(source, connection, dest, strip);
    }
    WriteHeader(dest.data(), strip, ENC_ZLIB);
    PutU32(dest.data() + kRectHeaderSize, static_cast<uint32_t>(produced));
    CountRect(strip, kRectHeaderSize, 4 + static_cast<std::size_t>(produced));
    return kHead + static_cast<std::size_t>(produced);
}

}  // namespace torvex
