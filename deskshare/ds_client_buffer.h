#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "deskshare/ds_desktop.h"
#include "deskshare/ds_encoder.h"
#include "deskshare/ds_rect.h"
#include "deskshare/ds_region.h"
#include "deskshare/ds_stream.h"
#include "deskshare/pixel_format.h"

namespace torvex {

// One viewer's frame store: the current frame as captured and the shadow frame, which is what
// the viewer is known to show. Comparing them in 32 x 32 tiles finds what really changed, and
// encoding always reads the shadow frame. It also owns the viewer's encoder; the zlib-based
// ones are parked, never deleted, when the viewer switches away, so their streams stay in step.
// Used only under the owning client's lock. Every rectangle is clipped to the frame.
class DSClientBuffer {
public:
    explicit DSClientBuffer(DSDesktop& desktop);

    DSClientBuffer(const DSClientBuffer&) = delete;
    DSClientBuffer& operator=(const DSClientBuffer&) = delete;

    bool Refresh();
    bool SetClientFormat(const PixelFormat& format);
    // Takes the encoder for the number; false for numbers without one (no encoder is left) and
    // when the encoder cannot serve the viewer's format (it stays in place).
    bool SetEncoding(int32_t number);
    void SetCompressLevel(int level);
    void SetQualityLevel(int level);
    void SetXCursor(bool on);
    void SetRichCursor(bool on);
    void SetLastRect(bool on);
    void SetSharedArea(const std::optional<DSRect>& area);

    DSRect GetScreenRect() const;
    const PixelFormat& GetServerFormat() const { return frame_format_.format; }
    const PixelFormat& GetClientFormat() const { return client_format_; }

    void GrabRect(const DSRect& rect);
    void MarkSent(const DSRect& rect);
    // Adds every 32 x 32 tile of rect that changed to region and brings the shadow up to date.
    void CheckChanges(DSRegion& region, const DSRect& rect);
    // Moves the dest-sized block at (source_x, source_y) of the shadow frame to dest.
    void CopyShadow(const DSRect& dest, int source_x, int source_y);

    // Takes the cursor out of the current frame where it was last drawn and draws it at the
    // pointer; returns where it is now.
    DSRect RedrawCursor();
    // Whether the viewer takes cursor shapes and the desktop's cursor is not the one it was
    // last told of; remembers the cursor.
    bool CursorShapeChanged();
    bool SendCursorShape(DSOutStream& connection);
    void SendEmptyCursorShape(DSOutStream& connection);

    bool GetColourMap(std::vector<PaletteColour>& colours);
    int NumCodedRects(const DSRect& rect);
    // Encodes rect of the shadow frame; the first n bytes of OutputBuffer() follow whatever the
    // encoder wrote to connection itself.
    std::size_t EncodeRect(const DSRect& rect, DSOutStream& connection);
    const uint8_t* OutputBuffer() const { return output_.data(); }

    DSEncoder* Encoder() const { return encoder_.get(); }
    int CompressLevel() const { return compress_level_; }
    int QualityLevel() const { return quality_level_; }
    const uint8_t* ShadowFrame() const { return shadow_.data(); }
    const uint8_t* CurrentFrame() const { return current_; }

private:
    // Refreshes first when the desktop's bits moved; false when the frames cannot be used.
    bool Ready();
    DSRect Clip(const DSRect& rect) const;
    static int ParkingSlot(int32_t number);

    DSDesktop& desktop_;
    uint8_t* current_ = nullptr;
    bool own_frame_ = false;
    std::vector<uint8_t> own_block_;
    std::vector<uint8_t> shadow_;
    std::size_t frame_bytes_ = 0;
    std::vector<uint8_t> output_;
    bool client_format_known_ = false;
    std::size_t bytes_per_row_ = 0;
    DSFrameFormat frame_format_;
    PixelFormat client_format_;
    std::unique_ptr<DSEncoder> encoder_;
    int32_t encoding_ = -1;
    // Zlib, Tight and ZlibHex encoders while another one is current.
    std::array<std::unique_ptr<DSEncoder>, 3> parked_;
    int compress_level_ = 6;
    int quality_level_ = -1;
    bool xcursor_ = false;
    bool richcursor_ = false;
    bool lastrect_ = false;
    // The cursor the viewer was last told of; none after it was forgotten.
    std::optional<platform::CursorHandle> last_cursor_;
    std::optional<DSRect> shared_area_;
};

}  // namespace torvex
