// Unpacks arbitrary bytes as a packed text of the program's LZW format.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "services/lzw_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep each run small: a header may declare up to 64 MiB.
    if (size >= 4 && (data[3] != 0 || data[2] > 0x10)) {
        return 0;
    }
    uint8_t* text = nullptr;
    uint32_t length = 0;
    if (torvex::LzwDecode(data, size, &text, &length)) {
        std::free(text);
    }
    return 0;
}
