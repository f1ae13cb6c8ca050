#pragma once

#include <cstdint>
#include <cstdio>

namespace torvex::platform {

// The sample layout of a WAV or AIFF file's audio.
struct PcmFormat {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bits = 0;          // 8, 16 or 24 for integers, 32 for floats
    bool is_float = false;     // WAV format 3
    bool big_endian = false;   // AIFF, except AIFC "sowt"
    bool is_unsigned = false;  // 8-bit WAV
    uint64_t frames = 0;       // as the data chunk's size gives it
};

// Reads the samples of a WAV file (integer PCM of 8, 16 or 24 bits, or 32-bit float) or an AIFF
// or AIFC file (uncompressed, either byte order) block by block, as floats in [-1, 1), each
// channel into its own buffer. The file stays the caller's; the reader only moves through it.
class PcmFileReader {
public:
    static constexpr int32_t kMaxChannels = 8;

    // Reads the headers up to the first sample. False for any other file: not WAV or AIFF, a
    // sample layout outside the list, a rate or channel count no encoder takes, a chunk cut short.
    bool Open(std::FILE* file);
    const PcmFormat& Format() const { return format_; }

    // Up to `frames` frames into out[channel][0 .. frames); the number read, 0 at the end of
    // the audio or of the file.
    int64_t Read(float* const* out, int64_t frames);

private:
    bool OpenWav(std::FILE* file);
    bool OpenAiff(std::FILE* file, bool aifc);

    std::FILE* file_ = nullptr;
    PcmFormat format_;
    uint64_t frames_left_ = 0;
};

}  // namespace torvex::platform
