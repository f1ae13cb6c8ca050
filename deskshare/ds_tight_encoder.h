#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "deskshare/ds_encoder.h"
#include "deskshare/zlib_stream.h"

namespace torvex {

// One row of Tight's parameters, chosen by the compress level (the first eleven) or by the JPEG
// quality level (the last three).
struct TightConfig {
    int max_area;
    int max_width;
    int two_colour_min_area;
    int smooth_min_area;
    int zlib_indexed;
    int zlib_two_colour;
    int zlib_full_colour;
    int zlib_gradient;
    int gradient_threshold;
    int gradient_threshold24;
    int colour_divisor;
    int jpeg_quality;
    int jpeg_threshold;
    int jpeg_threshold24;

    static const TightConfig& ForLevel(int level);
};

// Tight: finds large single-colour areas, cuts the rest into pieces and sends each piece as a
// fill, a two-colour bitmap, an indexed palette, JPEG, gradient-filtered or plain pixels, each
// on its own zlib stream that lives as long as the viewer's connection.
class DSTightEncoder : public DSEncoder {
public:
    const char* GetEncodingName() const override { return "Tight"; }
    std::size_t RequiredBufferSize(int width, int height) const override;
    int NumCodedRects(const DSRect& rect) override;
    std::size_t EncodeRect(const uint8_t* source, DSOutStream& connection, std::span<uint8_t> dest,
                           const DSRect& rect) override;

private:
    struct PaletteSlot {
        int next = -1;
        int index = 0;
        uint32_t colour = 0;
    };
    struct PaletteItem {
        int slot = 0;
        uint32_t count = 0;
    };

    std::size_t EncodeRectSimple(const uint8_t* source, DSOutStream& connection,
                                 std::span<uint8_t> dest, const DSRect& rect);
    std::size_t EncodeSubrect(const uint8_t* source, DSOutStream& connection,
                              std::span<uint8_t> dest, const DSRect& rect);
    void SendFill(const uint8_t* source, DSOutStream& connection, const DSRect& area);

    bool CheckSolidTile(const uint8_t* source, const DSRect& area, uint32_t& colour,
                        bool must_match) const;
    template <typename T>
    bool CheckSolid(const uint8_t* source, const DSRect& area, uint32_t& colour,
                    bool must_match) const;
    DSRect FindBestSolidArea(const uint8_t* source, int x, int y, int width, int height,
                             uint32_t colour) const;
    void ExtendSolidArea(const uint8_t* source, const DSRect& bounds, uint32_t colour,
                         DSRect& area) const;

    template <typename T>
    void AnalysePalette(const T* pixels, int count);
    int PaletteInsert(uint32_t colour, uint32_t count, int bits_per_pixel);
    int PaletteIndex(uint32_t colour, int bits_per_pixel) const;

    bool DetectSmoothImage(int width, int height);
    uint32_t Smoothness24(int width, int height) const;
    template <typename T>
    uint32_t SmoothnessN(int width, int height) const;

    long EncodeFill(std::span<uint8_t> dest);
    long EncodeTwoColour(std::span<uint8_t> dest, int width, int height);
    long EncodeIndexed(std::span<uint8_t> dest, int width, int height);
    long EncodeFullColour(std::span<uint8_t> dest, int width, int height);
    long EncodeGradient(std::span<uint8_t> dest, int width, int height);
    long EncodeJpeg(std::span<uint8_t> dest, int width, int height);
    long CompressData(std::span<uint8_t> dest, int stream, std::size_t length, int level,
                      bool filtered);

    // Tight pixels: 3 bytes in compact-24 form, else the client pixel as it is.
    int TightPixelSize() const;
    std::size_t PutTightPixel(uint8_t* out, uint32_t pixel) const;
    uint32_t ClientPixel(const uint8_t* p) const;
    void ClientComponents(uint32_t pixel, uint32_t rgb[3]) const;
    void AppendHeader(const uint8_t* bytes, std::size_t length);
    void AppendCompactLength(std::size_t length);

    const TightConfig& Compression() const { return TightConfig::ForLevel(CompressLevel()); }

    int colour_count_ = 0;
    int colour_limit_ = 0;
    uint32_t background_ = 0;
    uint32_t foreground_ = 0;
    std::array<PaletteItem, 256> palette_list_{};
    std::array<int, 256> hash_heads_{};
    std::array<PaletteSlot, 256> slots_{};
    std::array<DeflateStream, 4> streams_;
    // A stream whose deflate failed is started afresh and the viewer told to reset it.
    std::array<bool, 4> stream_reset_{};
    std::array<uint8_t, 1044> header_{};
    std::size_t header_length_ = 0;
    std::vector<uint8_t> working_;
    std::vector<int> gradient_rows_;
    bool compact24_ = false;
};

}  // namespace torvex
