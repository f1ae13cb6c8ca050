/*
 * Cuts rectangles into CoRRE pieces and lets the piece size drift with how well the data
 * compressed. EncodeRect totals the coded and raw bytes of what it split and marks an adjustment
 * as due; the next NumCodedRects carries it out. EncodeRect itself leaves the size alone, so its
 * pieces match the counts taken before it.
 */
#include "deskshare/ds_corre_encoder.h"

#include <algorithm>
#include <ctime>

#include "deskshare/rfb_constants.h"

namespace torvex {
namespace {

constexpr int kSmallestPiece = 8;

int Pieces(int length, int piece) {
    return length <= 0 ? 1 : (length + piece - 1) / piece;
}

}  // namespace

// Each encoder draws from its own generator: encoders of several viewers run at once.
DSCoRREEncoder::DSCoRREEncoder() : random_(static_cast<unsigned>(std::time(nullptr))) {}

std::size_t DSCoRREEncoder::RequiredBufferSize(int width, int height) const {
    const std::size_t pieces =
        static_cast<std::size_t>(Pieces(width, kSmallestPiece)) * Pieces(height, kSmallestPiece);
    return static_cast<std::size_t>(OutBytes()) * width * height + pieces * 16 + kRectHeaderSize;
}

// Wraps instead of clamping: 300 becomes 44, and 256 becomes 0, with which nothing is split and
// EncodeRect passes the rectangle to DSEncoder.
void DSCoRREEncoder::SetMaxSize(int width, int height) {
    max_width_ = width % 256;
    max_height_ = height % 256;
}

void DSCoRREEncoder::AdjustSize() {
    adjust_pending_ = false;
    // Compares the encoded/raw ratios by cross-multiplying, so a zero total needs no division: 300
    // of 1000 after 400 of 1000 gives 300000 <= 400000, and the step is taken. The first time,
    // both old totals are 0 and the step is taken too.
    if (encoded_now_ * raw_before_ <= raw_now_ * encoded_before_) {
        chance_ = std::clamp(chance_ + step_, 5, 95);
        max_width_ = std::clamp(max_width_ + step_, kSmallestPiece, 255);
        max_height_ = std::clamp(max_height_ + step_, kSmallestPiece, 255);
    }
    // r runs from 0 to 98, so a chance of 50 picks growth in 50 cases of 99.
    const int r = static_cast<int>(random_() % 99);
    step_ = r < chance_ ? 1 : -1;
    encoded_before_ = encoded_now_;
    raw_before_ = raw_now_;
    encoded_now_ = 0;
    raw_now_ = 0;
}

int DSCoRREEncoder::NumCodedRects(const DSRect& rect) {
    if (adjust_pending_) {
        AdjustSize();
    }
    if (max_width_ <= 0 || max_height_ <= 0) {
        return 1;
    }
    return Pieces(rect.Width(), max_width_) * Pieces(rect.Height(), max_height_);
}

std::size_t DSCoRREEncoder::EncodeRect(const uint8_t* source, DSOutStream& connection,
                                       std::span<uint8_t> dest, const DSRect& rect) {
    if (max_width_ <= 0 || max_height_ <= 0 || rect.IsEmpty()) {
        return DSEncoder::EncodeRect(source, connection, dest, rect);
    }
    std::size_t p = 0;
    uint64_t total = 0;
    // Bands from the top, pieces from the left: the order of the split halves.
    for (int top = rect.top; top < rect.bottom; top += max_height_) {
        for (int left = rect.left; left < rect.right; left += max_width_) {
            const DSRect piece{left, top, std::min(left + max_width_, rect.right),
                               std::min(top + max_height_, rect.bottom)};
            const std::size_t worst =
                16 + static_cast<std::size_t>(OutBytes()) * static_cast<std::size_t>(piece.Area());
            // Flushes when the piece's worst case might not fit. A piece too large for the whole
            // buffer therefore finds p at 0, and EncodeRaw can use dest from its start.
            if (p + worst > dest.size() && p > 0) {
                connection.Write(dest.data(), p);
                p = 0;
            }
            std::size_t n = 0;
            if (worst > dest.size()) {
                n = EncodeRaw(source, connection, dest, piece);
            } else {
                n = EncodeSmallRect(source, dest.subspan(p), piece);
            }
            p += n;
            total += n;
        }
    }
    if (rect.Width() > max_width_ || rect.Height() > max_height_) {
        adjust_pending_ = true;
        encoded_now_ += total;
        raw_now_ += static_cast<uint64_t>(OutBytes()) * rect.Area() + kRectHeaderSize;
    }
    // These last bytes are still in dest, for the caller to write.
    return p;
}

std::size_t DSCoRREEncoder::EncodeSmallRect(const uint8_t* source, std::span<uint8_t> dest,
                                            const DSRect& rect) {
    return EncodeSubrectRect(source, dest, rect, ENC_CORRE, true);
}

}  // namespace torvex
