#include "platform/pcm_file_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace torvex::platform {
namespace {

constexpr int32_t kMaxRate = 384000;
constexpr uint16_t kWavInteger = 1;
constexpr uint16_t kWavFloat = 3;

uint32_t Little(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

uint32_t Big(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

bool ReadExactly(std::FILE* file, uint8_t* out, size_t count) {
    return std::fread(out, 1, count, file) == count;
}

bool Skip(std::FILE* file, uint64_t count) {
    uint8_t scratch[4096];
    while (count > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(count, sizeof(scratch)));
        if (!ReadExactly(file, scratch, step)) {
            return false;
        }
        count -= step;
    }
    return true;
}

// Moves to the body of the next chunk with that id, skipping the others (each padded to an even
// length); its size in `size`. False at the end of the file.
bool FindChunk(std::FILE* file, std::string_view id, bool big_endian, uint32_t& size) {
    for (;;) {
        uint8_t header[8];
        if (!ReadExactly(file, header, sizeof(header))) {
            return false;
        }
        size = big_endian ? Big(header + 4, 4) : Little(header + 4, 4);
        if (std::memcmp(header, id.data(), 4) == 0) {
            return true;
        }
        if (!Skip(file, static_cast<uint64_t>(size) + (size & 1))) {
            return false;
        }
    }
}

// The 80-bit extended float of an AIFF sample rate, as a whole number; 0 when it is none.
int32_t ExtendedRate(const uint8_t bytes[10]) {
    const int32_t exponent = static_cast<int32_t>(Big(bytes, 2) & 0x7FFF) - 16383 - 63;
    const uint64_t mantissa = (static_cast<uint64_t>(Big(bytes + 2, 4)) << 32) | Big(bytes + 6, 4);
    if ((bytes[0] & 0x80) != 0 || mantissa == 0 || exponent < -63 || exponent > 0) {
        return 0;
    }
    const double rate = std::ldexp(static_cast<double>(mantissa), exponent);
    return rate >= 1 && rate <= kMaxRate ? static_cast<int32_t>(std::lround(rate)) : 0;
}

bool Plausible(const PcmFormat& format) {
    return format.rate >= 1 && format.rate <= kMaxRate && format.channels >= 1 &&
           format.channels <= PcmFileReader::kMaxChannels;
}

float Sample(const uint8_t* at, const PcmFormat& format) {
    if (format.is_float) {
        float value;
        const uint32_t bits = Little(at, 4);
        std::memcpy(&value, &bits, sizeof(value));
        return std::isfinite(value) ? value : 0.0f;
    }
    const int bytes = format.bits / 8;
    const uint32_t raw = format.big_endian ? Big(at, bytes) : Little(at, bytes);
    if (format.is_unsigned) {
        return (static_cast<int32_t>(raw) - 128) / 128.0f;
    }
    // Sign-extend from the sample's width.
    const int shift = 32 - format.bits;
    const auto value = static_cast<int32_t>(raw << shift) >> shift;
    return static_cast<float>(value) / static_cast<float>(1 << (format.bits - 1));
}

}  // namespace

bool PcmFileReader::Open(std::FILE* file) {
    file_ = file;
    format_ = {};
    frames_left_ = 0;
    uint8_t header[12];
    if (file == nullptr || !ReadExactly(file, header, sizeof(header))) {
        return false;
    }
    if (std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0) {
        return OpenWav(file);
    }
    if (std::memcmp(header, "FORM", 4) == 0 &&
        (std::memcmp(header + 8, "AIFF", 4) == 0 || std::memcmp(header + 8, "AIFC", 4) == 0)) {
        return OpenAiff(file, std::memcmp(header + 8, "AIFC", 4) == 0);
    }
    return false;
}

bool PcmFileReader::OpenWav(std::FILE* file) {
    uint32_t size = 0;
    uint8_t fmt[16];
    if (!FindChunk(file, "fmt ", false, size) || size < sizeof(fmt) ||
        !ReadExactly(file, fmt, sizeof(fmt)) || !Skip(file, size - sizeof(fmt) + (size & 1))) {
        return false;
    }
    const uint32_t tag = Little(fmt, 2);
    format_.channels = static_cast<int32_t>(Little(fmt + 2, 2));
    format_.rate = static_cast<int32_t>(std::min<uint32_t>(Little(fmt + 4, 4), kMaxRate + 1));
    const uint32_t align = Little(fmt + 12, 2);
    format_.bits = static_cast<int32_t>(Little(fmt + 14, 2));
    format_.is_float = tag == kWavFloat;
    format_.is_unsigned = format_.bits == 8;
    const bool layout =
        (tag == kWavInteger && (format_.bits == 8 || format_.bits == 16 || format_.bits == 24)) ||
        (tag == kWavFloat && format_.bits == 32);
    if (!layout || !Plausible(format_) ||
        align != static_cast<uint32_t>(format_.channels * format_.bits / 8) ||
        !FindChunk(file, "data", false, size)) {
        return false;
    }
    format_.frames = size / align;
    frames_left_ = format_.frames;
    return true;
}

bool PcmFileReader::OpenAiff(std::FILE* file, bool aifc) {
    uint32_t size = 0;
    uint8_t comm[22];
    const uint32_t needed = aifc ? 22 : 18;
    if (!FindChunk(file, "COMM", true, size) || size < needed || !ReadExactly(file, comm, needed) ||
        !Skip(file, size - needed + (size & 1))) {
        return false;
    }
    format_.channels = static_cast<int32_t>(Big(comm, 2));
    format_.frames = Big(comm + 2, 4);
    format_.bits = static_cast<int32_t>(Big(comm + 6, 2));
    format_.rate = ExtendedRate(comm + 8);
    format_.big_endian = true;
    if (aifc) {
        if (std::memcmp(comm + 18, "sowt", 4) == 0) {
            format_.big_endian = false;
        } else if (std::memcmp(comm + 18, "NONE", 4) != 0) {
            return false;
        }
    }
    uint8_t ssnd[8];
    if ((format_.bits != 8 && format_.bits != 16 && format_.bits != 24) || !Plausible(format_) ||
        !FindChunk(file, "SSND", true, size) || size < sizeof(ssnd) ||
        !ReadExactly(file, ssnd, sizeof(ssnd)) || !Skip(file, Big(ssnd, 4))) {
        return false;
    }
    const uint64_t available = (size - sizeof(ssnd)) / (format_.channels * format_.bits / 8);
    frames_left_ = std::min<uint64_t>(format_.frames, available);
    return true;
}

int64_t PcmFileReader::Read(float* const* out, int64_t frames) {
    const auto wanted = static_cast<uint64_t>(std::max<int64_t>(frames, 0));
    const size_t frame_bytes = static_cast<size_t>(format_.channels * format_.bits / 8);
    const auto count = static_cast<size_t>(std::min(wanted, frames_left_));
    if (count == 0 || file_ == nullptr) {
        return 0;
    }
    std::vector<uint8_t> bytes(count * frame_bytes);
    const size_t got = std::fread(bytes.data(), frame_bytes, count, file_);
    const size_t sample_bytes = static_cast<size_t>(format_.bits / 8);
    for (size_t frame = 0; frame < got; ++frame) {
        for (int32_t channel = 0; channel < format_.channels; ++channel) {
            out[channel][frame] = Sample(
                bytes.data() + frame * frame_bytes + static_cast<size_t>(channel) * sample_bytes,
                format_);
        }
    }
    frames_left_ = got < count ? 0 : frames_left_ - got;
    return static_cast<int64_t>(got);
}

}  // namespace torvex::platform
