#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bitmap.h"

// The picture strips the emoticon pickers read from the program's folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (const auto bitmap = torvex::platform::DecodeBmpFile(bytes, 1 << 20)) {
        if (bitmap->pixels.size() != static_cast<size_t>(bitmap->width) * bitmap->height) {
            __builtin_trap();
        }
    }
    torvex::platform::DecodeDib(bytes, 1 << 16);
    return 0;
}
