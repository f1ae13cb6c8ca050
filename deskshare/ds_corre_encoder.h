#pragma once

#include <cstdint>
#include <random>

#include "deskshare/ds_rre_encoder.h"

namespace torvex {

// CoRRE: RRE with one-byte coordinates, so rectangles are cut into pieces. The piece size
// wanders between 8 and 255 pixels, keeping steps that did not make compression worse.
class DSCoRREEncoder : public DSRREEncoder {
public:
    DSCoRREEncoder();

    const char* GetEncodingName() const override { return "CoRRE"; }
    // Room for every piece's count and background even once the pieces shrink to 8 x 8.
    std::size_t RequiredBufferSize(int width, int height) const override;
    // Adjusts the piece size first: the client counts every rectangle of an update before
    // encoding any, so the pieces always match the count announced.
    int NumCodedRects(const DSRect& rect) override;
    std::size_t EncodeRect(const uint8_t* source, DSOutStream& connection, std::span<uint8_t> dest,
                           const DSRect& rect) override;

    void SetMaxSize(int width, int height);
    int MaxWidth() const { return max_width_; }
    int MaxHeight() const { return max_height_; }
    int Chance() const { return chance_; }

private:
    std::size_t EncodeSmallRect(const uint8_t* source, std::span<uint8_t> dest, const DSRect& rect);
    void AdjustSize();

    int max_width_ = 24;
    int max_height_ = 24;
    uint64_t encoded_now_ = 0;
    uint64_t raw_now_ = 0;
    uint64_t encoded_before_ = 0;
    uint64_t raw_before_ = 0;
    int step_ = 1;
    int chance_ = 50;
    bool adjust_pending_ = false;
    std::minstd_rand random_;
};

}  // namespace torvex
