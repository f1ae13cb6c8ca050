// Reads arbitrary bytes as an MP3 file: frame headers, an ID3v2 tag to skip, the ID3v1 tag.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "services/mp3_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    torvex::Mp3Info info;
    info.Read(file);
    std::fclose(file);
    return 0;
}
