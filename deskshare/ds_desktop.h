#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deskshare/ds_rect.h"
#include "deskshare/pixel_format.h"
#include "deskshare/pixel_translation.h"

namespace torvex {

// The captured screen's layout, which every frame store copies.
struct DSFrameFormat {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    PixelFormat format;

    std::size_t FrameSize() const {
        return static_cast<std::size_t>(format.BytesPerPixel()) * width * height;
    }
};

// TODO(scaffold): the screen server's desktop. Its own issue (capture through the platform's
// desktop, change notices, the desktop thread) replaces this. Here the "screen" is an image in
// memory that tests paint, and capture copies from it; with a bitmap of its own the frame
// stores share that bitmap, as they share the captured bitmap's bits.
class DSDesktop {
public:
    DSDesktop(const DSFrameFormat& format, bool with_bits);
    virtual ~DSDesktop() = default;

    DSDesktop(const DSDesktop&) = delete;
    DSDesktop& operator=(const DSDesktop&) = delete;

    const DSFrameFormat& GetFrameFormat() const { return format_; }
    std::size_t FrameSize() const { return format_.FrameSize(); }
    // The captured bitmap's bits, or null when captures go to each frame store's own block.
    std::uint8_t* Bits() { return bits_.empty() ? nullptr : bits_.data(); }
    const ScreenPalette& Palette() const { return palette_; }

    // Captures rect of the screen into destination, a frame in the frame format.
    void CaptureRect(const DSRect& rect, std::uint8_t* destination);

    // What the screen shows, in the frame format; tests paint it.
    std::vector<std::uint8_t>& Screen() { return screen_; }
    // A re-initialised desktop: new bits, as after a display change.
    void Rebuild();

private:
    void CopyRows(const DSRect& rect, const std::uint8_t* from, std::uint8_t* to) const;

    DSFrameFormat format_;
    ScreenPalette palette_{};
    std::vector<std::uint8_t> screen_;
    std::vector<std::uint8_t> bits_;
};

}  // namespace torvex
