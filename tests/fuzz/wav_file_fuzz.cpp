// WAV files: the hold music, test sounds and recordings read back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace torvex::platform;
    const std::optional<WavData> wav = ParseWav(std::span<const uint8_t>(data, size));
    if (wav) {
        ToMono(*wav, 16000);
    }
    return 0;
}
