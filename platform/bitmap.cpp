#include "platform/bitmap.h"

#include <algorithm>

namespace torvex::platform {
namespace {

constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr int32_t kLargestSide = 32767;

uint32_t ReadLe(std::span<const uint8_t> bytes, std::size_t at, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t i = count; i > 0; --i) {
        value = value << 8 | bytes[at + i - 1];
    }
    return value;
}

void WriteLe(std::vector<uint8_t>& bytes, uint32_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

std::size_t RowBytes(int width, int bits) {
    return (static_cast<std::size_t>(width) * bits / 8 + 3) / 4 * 4;
}

// Reads the header at the start of info and the rows from pixels.
std::optional<Bitmap> ReadDib(std::span<const uint8_t> info, std::span<const uint8_t> pixels,
                              std::size_t max_pixels) {
    if (info.size() < kInfoHeaderBytes || ReadLe(info, 0, 4) < kInfoHeaderBytes) {
        return std::nullopt;
    }
    const auto width = static_cast<int32_t>(ReadLe(info, 4, 4));
    const auto signed_height = static_cast<int32_t>(ReadLe(info, 8, 4));
    const uint32_t planes = ReadLe(info, 12, 2);
    const uint32_t bits = ReadLe(info, 14, 2);
    const uint32_t compression = ReadLe(info, 16, 4);
    const bool bottom_up = signed_height > 0;
    if (width <= 0 || width > kLargestSide || signed_height == 0 || signed_height < -kLargestSide ||
        signed_height > kLargestSide || planes != 1 || (bits != 24 && bits != 32) ||
        compression != 0) {
        return std::nullopt;
    }
    const int height = bottom_up ? signed_height : -signed_height;
    if (static_cast<std::size_t>(width) * height > max_pixels) {
        return std::nullopt;
    }
    const std::size_t row_bytes = RowBytes(width, static_cast<int>(bits));
    if (pixels.size() / row_bytes < static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    Bitmap bitmap = Bitmap::Filled(width, height, 0);
    const std::size_t step = bits / 8;
    for (int row = 0; row < height; ++row) {
        const int y = bottom_up ? height - 1 - row : row;
        const std::size_t start = row * row_bytes;
        for (int x = 0; x < width; ++x) {
            const std::size_t at = start + x * step;
            bitmap.Set(x, y,
                       static_cast<uint32_t>(pixels[at + 2]) << 16 |
                           static_cast<uint32_t>(pixels[at + 1]) << 8 | pixels[at]);
        }
    }
    return bitmap;
}

}  // namespace

Bitmap Bitmap::Filled(int width, int height, uint32_t color) {
    Bitmap bitmap;
    if (width > 0 && height > 0) {
        bitmap.width = width;
        bitmap.height = height;
        bitmap.pixels.assign(static_cast<std::size_t>(width) * height, color);
    }
    return bitmap;
}

void DrawTransparent(Bitmap& target, int target_x, int target_y, const Bitmap& source, int source_x,
                     int source_y, int width, int height, uint32_t transparent) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int from_x = source_x + x;
            const int from_y = source_y + y;
            const int to_x = target_x + x;
            const int to_y = target_y + y;
            if (from_x < 0 || from_y < 0 || from_x >= source.width || from_y >= source.height ||
                to_x < 0 || to_y < 0 || to_x >= target.width || to_y >= target.height) {
                continue;
            }
            const uint32_t color = source.At(from_x, from_y);
            if (color != transparent) {
                target.Set(to_x, to_y, color);
            }
        }
    }
}

std::vector<uint8_t> EncodeDib(const Bitmap& bitmap) {
    const std::size_t row_bytes = RowBytes(bitmap.width, 24);
    std::vector<uint8_t> dib;
    dib.reserve(kInfoHeaderBytes + row_bytes * bitmap.height);
    WriteLe(dib, kInfoHeaderBytes, 4);
    WriteLe(dib, static_cast<uint32_t>(bitmap.width), 4);
    WriteLe(dib, static_cast<uint32_t>(bitmap.height), 4);
    WriteLe(dib, 1, 2);
    WriteLe(dib, 24, 2);
    WriteLe(dib, 0, 4);
    WriteLe(dib, static_cast<uint32_t>(row_bytes * bitmap.height), 4);
    dib.resize(dib.size() + 16, 0);  // resolution and palette: none
    for (int y = bitmap.height - 1; y >= 0; --y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const uint32_t color = bitmap.At(x, y);
            dib.push_back(static_cast<uint8_t>(color));
            dib.push_back(static_cast<uint8_t>(color >> 8));
            dib.push_back(static_cast<uint8_t>(color >> 16));
        }
        dib.resize(dib.size() + row_bytes - static_cast<std::size_t>(bitmap.width) * 3, 0);
    }
    return dib;
}

std::optional<Bitmap> DecodeDib(std::span<const uint8_t> dib, std::size_t max_pixels) {
    if (dib.size() < kInfoHeaderBytes) {
        return std::nullopt;
    }
    const uint32_t header = ReadLe(dib, 0, 4);
    if (header > dib.size()) {
        return std::nullopt;
    }
    return ReadDib(dib, dib.subspan(header), max_pixels);
}

std::optional<Bitmap> DecodeBmpFile(std::span<const uint8_t> file, std::size_t max_pixels) {
    if (file.size() < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M') {
        return std::nullopt;
    }
    const uint32_t offset = ReadLe(file, 10, 4);
    if (offset < kFileHeaderBytes + kInfoHeaderBytes || offset > file.size()) {
        return std::nullopt;
    }
    const auto info = file.subspan(kFileHeaderBytes);
    if (ReadLe(info, 0, 4) > offset - kFileHeaderBytes) {
        return std::nullopt;
    }
    return ReadDib(info, file.subspan(offset), max_pixels);
}

}  // namespace torvex::platform
