#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvex::platform {

// 16-bit PCM audio, channels interleaved.
struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

// Reads a RIFF WAVE file of 16-bit PCM with 1 or 2 channels at 8000-48000 Hz; nothing for any
// other file, and for files beyond max_bytes.
std::optional<WavData> ReadWav(const std::string& path, size_t max_bytes = 64u << 20);
std::optional<WavData> ParseWav(std::span<const uint8_t> bytes);

// The samples as one channel at `rate`: channels averaged, the rate changed by linear
// interpolation.
std::vector<int16_t> ToMono(const WavData& wav, int rate);

// Writes a 16-bit PCM WAV file as samples arrive; the sizes in the header are made right at
// Close (and by the destructor).
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { Close(); }

    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, int rate, int channels);
    bool IsOpen() const { return file_ != nullptr; }
    // Interleaved samples.
    bool Write(std::span<const int16_t> samples);
    bool Close();

private:
    std::FILE* file_ = nullptr;
    uint32_t data_bytes_ = 0;
};

}  // namespace torvex::platform
