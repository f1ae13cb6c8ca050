#include "deskshare/pixel_translation.h"

#include <cstring>
#include <new>

namespace torvex {
namespace {

template <typename T>
T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T>
void Store(uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

template <typename T>
T SwapIfNeeded(T value, const PixelFormat& in, const PixelFormat& out) {
    if constexpr (sizeof(T) == 1) {
        return value;
    } else {
        if ((in.big_endian != 0) == (out.big_endian != 0)) {
            return value;
        }
        if constexpr (sizeof(T) == 2) {
            return static_cast<T>((value >> 8) | (value << 8));
        } else {
            return __builtin_bswap32(value);
        }
    }
}

uint32_t Scale(uint32_t value, uint32_t in_max, uint32_t out_max) {
    return (value * out_max + in_max / 2) / in_max;
}

template <typename Out>
bool BuildTrueColour(TranslateTable& table, const PixelFormat& in, const PixelFormat& out,
                     const ScreenPalette&) {
    if (in.bits_per_pixel > 16) {
        return false;
    }
    const uint32_t entries = 1u << in.bits_per_pixel;
    table.assign(entries * sizeof(Out), 0);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t red = Scale((i >> in.red_shift) & in.red_max, in.red_max, out.red_max);
        const uint32_t green =
            Scale((i >> in.green_shift) & in.green_max, in.green_max, out.green_max);
        const uint32_t blue = Scale((i >> in.blue_shift) & in.blue_max, in.blue_max, out.blue_max);
        const auto pixel = static_cast<Out>((red << out.red_shift) | (green << out.green_shift) |
                                            (blue << out.blue_shift));
        Store(table.data() + i * sizeof(Out), SwapIfNeeded(pixel, in, out));
    }
    return true;
}

template <typename Out>
bool BuildColourMap(TranslateTable& table, const PixelFormat& in, const PixelFormat& out,
                    const ScreenPalette& palette) {
    table.assign(palette.size() * sizeof(Out), 0);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const uint32_t red = (palette[i].red * uint32_t{out.red_max} + 127) / 255;
        const uint32_t green = (palette[i].green * uint32_t{out.green_max} + 127) / 255;
        const uint32_t blue = (palette[i].blue * uint32_t{out.blue_max} + 127) / 255;
        const auto pixel = static_cast<Out>((red << out.red_shift) | (green << out.green_shift) |
                                            (blue << out.blue_shift));
        Store(table.data() + i * sizeof(Out), SwapIfNeeded(pixel, in, out));
    }
    return true;
}

template <typename Out>
void FillComponent(uint8_t*& at, uint32_t in_max, uint32_t out_max, uint8_t out_shift,
                   const PixelFormat& in, const PixelFormat& out) {
    for (uint32_t v = 0; v <= in_max; ++v) {
        const auto part = static_cast<Out>(Scale(v, in_max, out_max) << out_shift);
        Store(at, SwapIfNeeded(part, in, out));
        at += sizeof(Out);
    }
}

template <typename Out>
bool BuildRgb(TranslateTable& table, const PixelFormat& in, const PixelFormat& out,
              const ScreenPalette&) {
    const std::size_t entries = std::size_t{in.red_max} + in.green_max + in.blue_max + 3;
    table.assign(entries * sizeof(Out), 0);
    uint8_t* at = table.data();
    FillComponent<Out>(at, in.red_max, out.red_max, out.red_shift, in, out);
    FillComponent<Out>(at, in.green_max, out.green_max, out.green_shift, in, out);
    FillComponent<Out>(at, in.blue_max, out.blue_max, out.blue_shift, in, out);
    return true;
}

// A failed allocation leaves the slot empty instead of ending the server.
template <bool (*Build)(TranslateTable&, const PixelFormat&, const PixelFormat&,
                        const ScreenPalette&)>
bool Guarded(TranslateTable& table, const PixelFormat& in, const PixelFormat& out,
             const ScreenPalette& palette) {
    try {
        if (Build(table, in, out, palette)) {
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    table.clear();
    return false;
}

template <typename In, typename Out>
void TranslateSingle(const TranslateTable& table, const PixelFormat&, const PixelFormat&,
                     const uint8_t* source, uint8_t* dest, std::size_t source_stride, int width,
                     int height) {
    const uint8_t* entries = table.data();
    const std::size_t limit = table.size() / sizeof(Out);
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = source + row * source_stride;
        for (int x = 0; x < width; ++x) {
            const std::size_t index = Load<In>(in + x * sizeof(In));
            const Out pixel = index < limit ? Load<Out>(entries + index * sizeof(Out)) : Out{0};
            Store(dest, pixel);
            dest += sizeof(Out);
        }
    }
}

template <typename In, typename Out>
void TranslateRgb(const TranslateTable& table, const PixelFormat& in, const PixelFormat&,
                  const uint8_t* source, uint8_t* dest, std::size_t source_stride, int width,
                  int height) {
    const uint8_t* red = table.data();
    const uint8_t* green = red + (std::size_t{in.red_max} + 1) * sizeof(Out);
    const uint8_t* blue = green + (std::size_t{in.green_max} + 1) * sizeof(Out);
    for (int row = 0; row < height; ++row) {
        const uint8_t* line = source + row * source_stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = Load<In>(line + x * sizeof(In));
            const Out pixel =
                Load<Out>(red + ((p >> in.red_shift) & in.red_max) * sizeof(Out)) |
                Load<Out>(green + ((p >> in.green_shift) & in.green_max) * sizeof(Out)) |
                Load<Out>(blue + ((p >> in.blue_shift) & in.blue_max) * sizeof(Out));
            Store(dest, pixel);
            dest += sizeof(Out);
        }
    }
}

// The function table: builders by output size, translators by (input size, output size).
constexpr TableBuilder kTrueColourBuilders[3] = {Guarded<BuildTrueColour<uint8_t>>,
                                                 Guarded<BuildTrueColour<uint16_t>>,
                                                 Guarded<BuildTrueColour<uint32_t>>};
constexpr TableBuilder kColourMapBuilders[3] = {Guarded<BuildColourMap<uint8_t>>,
                                                Guarded<BuildColourMap<uint16_t>>,
                                                Guarded<BuildColourMap<uint32_t>>};
constexpr TableBuilder kRgbBuilders[3] = {Guarded<BuildRgb<uint8_t>>, Guarded<BuildRgb<uint16_t>>,
                                          Guarded<BuildRgb<uint32_t>>};

constexpr TranslateFunction kSingleTranslators[9] = {
    TranslateSingle<uint8_t, uint8_t>,   TranslateSingle<uint8_t, uint16_t>,
    TranslateSingle<uint8_t, uint32_t>,  TranslateSingle<uint16_t, uint8_t>,
    TranslateSingle<uint16_t, uint16_t>, TranslateSingle<uint16_t, uint32_t>,
    TranslateSingle<uint32_t, uint8_t>,  TranslateSingle<uint32_t, uint16_t>,
    TranslateSingle<uint32_t, uint32_t>};
constexpr TranslateFunction kRgbTranslators[9] = {
    TranslateRgb<uint8_t, uint8_t>,   TranslateRgb<uint8_t, uint16_t>,
    TranslateRgb<uint8_t, uint32_t>,  TranslateRgb<uint16_t, uint8_t>,
    TranslateRgb<uint16_t, uint16_t>, TranslateRgb<uint16_t, uint32_t>,
    TranslateRgb<uint32_t, uint8_t>,  TranslateRgb<uint32_t, uint16_t>,
    TranslateRgb<uint32_t, uint32_t>};

}  // namespace

int PixelSizeIndex(int bits_per_pixel) {
    return bits_per_pixel / 16;
}

TableBuilder TrueColourTableBuilder(int out_size) {
    return kTrueColourBuilders[out_size];
}

TableBuilder ColourMapTableBuilder(int out_size) {
    return kColourMapBuilders[out_size];
}

TableBuilder RgbTableBuilder(int out_size) {
    return kRgbBuilders[out_size];
}

TranslateFunction SingleTableTranslator(int in_size, int out_size) {
    return kSingleTranslators[3 * in_size + out_size];
}

TranslateFunction RgbTableTranslator(int in_size, int out_size) {
    return kRgbTranslators[3 * in_size + out_size];
}

void CopyPixels(const TranslateTable&, const PixelFormat& in, const PixelFormat&,
                const uint8_t* source, uint8_t* dest, std::size_t source_stride, int width,
                int height) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * in.BytesPerPixel();
    for (int row = 0; row < height; ++row) {
        std::memcpy(dest, source + row * source_stride, row_bytes);
        dest += row_bytes;
    }
}

}  // namespace torvex
