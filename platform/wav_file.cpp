#include "platform/wav_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace torvex::platform {
namespace {

constexpr uint32_t kMaxDataBytes = 0x7fff0000;

uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void Put32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void Put16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::optional<WavData> ParseWav(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    std::optional<WavData> wav;
    bool format_seen = false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t chunk_size = Read32(bytes, at + 4);
        const size_t body = at + 8;
        // A data chunk cut short by the end of the file still gives what it holds.
        const size_t available = std::min<size_t>(chunk_size, bytes.size() - body);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
            if (available < 16) {
                return std::nullopt;
            }
            const uint16_t format = Read16(bytes, body);
            const uint16_t channels = Read16(bytes, body + 2);
            const uint32_t rate = Read32(bytes, body + 4);
            const uint16_t bits = Read16(bytes, body + 14);
            if ((format != 1 && format != 0xfffe) || bits != 16 || channels < 1 || channels > 2 ||
                rate < 8000 || rate > 48000) {
                return std::nullopt;
            }
            wav.emplace();
            wav->rate = static_cast<int>(rate);
            wav->channels = channels;
            format_seen = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!format_seen) {
                return std::nullopt;
            }
            const size_t frame_bytes = 2u * static_cast<size_t>(wav->channels);
            const size_t count = available / frame_bytes * wav->channels;
            wav->samples.resize(count);
            for (size_t i = 0; i < count; ++i) {
                wav->samples[i] = static_cast<int16_t>(Read16(bytes, body + 2 * i));
            }
            return wav;
        }
        if (chunk_size > bytes.size() - body) {
            break;
        }
        at = body + chunk_size + (chunk_size & 1);
    }
    return std::nullopt;
}

std::optional<WavData> ReadWav(const std::string& path, size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > max_bytes) {
        return std::nullopt;
    }
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return std::nullopt;
    }
    return ParseWav(bytes);
}

std::vector<int16_t> ToMono(const WavData& wav, int rate) {
    const size_t frames = wav.channels > 0 ? wav.samples.size() / wav.channels : 0;
    std::vector<int16_t> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < wav.channels; ++c) {
            sum += wav.samples[i * wav.channels + c];
        }
        mono[i] = static_cast<int16_t>(sum / wav.channels);
    }
    if (wav.rate == rate || mono.empty() || rate <= 0) {
        return mono;
    }
    const size_t out_count = static_cast<size_t>(static_cast<uint64_t>(frames) * rate / wav.rate);
    std::vector<int16_t> out(out_count);
    for (size_t i = 0; i < out_count; ++i) {
        const double position = static_cast<double>(i) * wav.rate / rate;
        const size_t left = static_cast<size_t>(position);
        const size_t right = std::min(left + 1, frames - 1);
        const double weight = position - static_cast<double>(left);
        out[i] = static_cast<int16_t>(mono[left] * (1.0 - weight) + mono[right] * weight);
    }
    return out;
}

bool WavWriter::Open(const std::string& path, int rate, int channels) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        return false;
    }
    data_bytes_ = 0;
    uint8_t header[44] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);
    Put16(header + 22, static_cast<uint16_t>(channels));
    Put32(header + 24, static_cast<uint32_t>(rate));
    Put32(header + 28, static_cast<uint32_t>(rate * channels * 2));
    Put16(header + 32, static_cast<uint16_t>(channels * 2));
    Put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, sizeof header, 1, file_) != 1) {
        Close();
        return false;
    }
    return true;
}

bool WavWriter::Write(std::span<const int16_t> samples) {
    if (!file_ || data_bytes_ + samples.size_bytes() > kMaxDataBytes) {
        return false;
    }
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        Put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        return false;
    }
    data_bytes_ += static_cast<uint32_t>(bytes.size());
    return true;
}

bool WavWriter::Close() {
    if (!file_) {
        return false;
    }
    uint8_t size[4];
    bool ok = true;
    Put32(size, 36 + data_bytes_);
    ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 4, 1, file_) == 1;
    Put32(size, data_bytes_);
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 4, 1, file_) == 1;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

}  // namespace torvex::platform
