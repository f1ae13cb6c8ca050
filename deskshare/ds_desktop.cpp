#include "deskshare/ds_desktop.h"

#include <cstring>

namespace torvex {

DSDesktop::DSDesktop(const DSFrameFormat& format, bool with_bits)
    : format_(format), screen_(format.FrameSize(), 0) {
    if (with_bits) {
        bits_.assign(format.FrameSize(), 0);
    }
}

void DSDesktop::CaptureRect(const DSRect& rect, std::uint8_t* destination) {
    const DSRect clipped = rect.Intersect(DSRect{0, 0, format_.width, format_.height});
    if (clipped.IsEmpty()) {
        return;
    }
    if (!bits_.empty()) {
        CopyRows(clipped, screen_.data(), bits_.data());
        if (destination == bits_.data()) {
            return;
        }
        CopyRows(clipped, bits_.data(), destination);
        return;
    }
    CopyRows(clipped, screen_.data(), destination);
}

void DSDesktop::Rebuild() {
    std::vector<std::uint8_t> fresh(bits_.size(), 0);
    bits_.swap(fresh);
}

void DSDesktop::CopyRows(const DSRect& rect, const std::uint8_t* from, std::uint8_t* to) const {
    const std::size_t bytes = format_.format.BytesPerPixel();
    const std::size_t stride = bytes * format_.width;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::size_t at = y * stride + rect.left * bytes;
        std::memcpy(to + at, from + at, rect.Width() * bytes);
    }
}

}  // namespace torvex
