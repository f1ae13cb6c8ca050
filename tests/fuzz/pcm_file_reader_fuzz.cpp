#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/pcm_file_reader.h"

// The WAV and AIFF files a recording is encoded from, read to their end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    torvex::platform::PcmFileReader reader;
    if (reader.Open(file)) {
        const int32_t channels = reader.Format().channels;
        std::vector<std::vector<float>> buffers(static_cast<size_t>(channels),
                                                std::vector<float>(256));
        std::vector<float*> out;
        for (std::vector<float>& buffer : buffers) {
            out.push_back(buffer.data());
        }
        while (reader.Read(out.data(), 256) > 0) {
        }
    }
    std::fclose(file);
    return 0;
}
