#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "deskshare/ds_rect.h"
#include "deskshare/ds_stream.h"
#include "deskshare/pixel_format.h"
#include "deskshare/pixel_translation.h"

namespace torvex {

class DSDesktop;

// The base of the server's rectangle encoders and itself the Raw encoder. It holds the frame's
// format, the viewer's and the one produced, picks the pixel translation between them and
// writes rectangle headers. One encoder belongs to one viewer and is used under that viewer's
// lock only, so it has no lock of its own.
//
// Every encoder writes only inside the dest span it is given: a rectangle that its own form
// cannot fit is sent as Raw, and a Raw form larger than dest goes straight to the connection.
class DSEncoder {
public:
    DSEncoder() = default;
    virtual ~DSEncoder() = default;

    DSEncoder(const DSEncoder&) = delete;
    DSEncoder& operator=(const DSEncoder&) = delete;

    virtual int Init();
    virtual const char* GetEncodingName() const { return "Raw"; }
    virtual void LogStats() {}
    // The largest output for a width x height rectangle.
    virtual std::size_t RequiredBufferSize(int width, int height) const;
    // How many wire rectangles EncodeRect will emit for rect; 0 when it cannot be known.
    virtual int NumCodedRects(const DSRect& rect);
    // Encodes rect of the source frame. Leading parts may be written to connection; the
    // returned number of bytes at the start of dest follow them.
    virtual std::size_t EncodeRect(const uint8_t* source, DSOutStream& connection,
                                   std::span<uint8_t> dest, const DSRect& rect);
    virtual std::size_t EncodeRectInBuffer(const uint8_t* source, std::span<uint8_t> dest,
                                           const DSRect& rect);

    bool SetLocalFormat(const PixelFormat& format, int width, int height);
    bool SetRemoteFormat(const PixelFormat& format);
    // The screen's colours when the frame itself uses a colour map.
    void SetLocalPalette(const ScreenPalette& palette) { local_palette_ = palette; }
    void SetCompressLevel(int level);
    void SetQualityLevel(int level);
    void SetXCursor(bool on) { xcursor_allowed_ = on; }
    void SetRichCursor(bool on) { richcursor_allowed_ = on; }
    void SetLastRect(bool on) { lastrect_allowed_ = on; }
    // The shared area's top-left corner, subtracted from every coordinate sent.
    void SetOrigin(int x, int y);

    // Sends the desktop's current cursor as a cursor-shape rectangle in a form the viewer
    // accepts; false, with nothing written, when there is none to send or a write failed.
    bool SendCursorShape(DSOutStream& connection, DSDesktop& desktop);
    // Tells the viewer there is no cursor image.
    void SendEmptyCursorShape(DSOutStream& connection);

    // The colours of a colour-map viewer's pixel values; false for a true-colour viewer.
    bool GetColourMap(std::vector<PaletteColour>& colours);

    // False while the viewer's format has no translation: nothing can be encoded for it.
    bool CanEncode() const { return translator_ready_; }
    const PixelFormat& OutputFormat() const { return output_format_; }
    int CompressLevel() const { return compress_level_; }
    int QualityLevel() const { return quality_level_; }
    bool LastRectAllowed() const { return lastrect_allowed_; }

protected:
    // Translates rect of the source frame into dest, rows packed, in the output format.
    void Translate(const uint8_t* source, uint8_t* dest, const DSRect& rect) const;
    void WriteHeader(uint8_t* dest, const DSRect& rect, int32_t encoding) const;
    // Bytes per output pixel; 4 while the viewer's format is not known, so buffers sized before
    // it arrives still hold any pixel.
    int OutBytes() const;
    std::size_t RawSize(const DSRect& rect) const;
    // Raw into dest when it fits, else straight to the connection (returning 0).
    std::size_t EncodeRaw(const uint8_t* source, DSOutStream& connection, std::span<uint8_t> dest,
                          const DSRect& rect);
    void CountRect(const DSRect& rect, std::size_t header_bytes, std::size_t data_bytes);

    const PixelFormat& LocalFormat() const { return local_format_; }
    const PixelFormat& RemoteFormat() const { return remote_format_; }
    std::size_t BytesPerRow() const { return bytes_per_row_; }

private:
    bool ChooseTranslator();

    TranslateFunction translate_ = CopyPixels;
    TranslateTable translate_table_;
    ScreenPalette local_palette_{};
    PixelFormat local_format_;
    PixelFormat remote_format_;
    PixelFormat output_format_;
    bool translator_ready_ = false;
    std::size_t bytes_per_row_ = 0;
    int origin_x_ = 0;
    int origin_y_ = 0;
    uint64_t raw_bytes_ = 0;
    uint64_t header_bytes_ = 0;
    uint64_t data_bytes_ = 0;
    uint64_t total_bytes_ = 0;
    int compress_level_ = 6;
    int quality_level_ = -1;
    bool xcursor_allowed_ = false;
    bool richcursor_allowed_ = false;
    bool lastrect_allowed_ = false;
};

}  // namespace torvex
