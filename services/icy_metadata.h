#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvex {

// The station facts a stream's ICY headers carry.
struct IcyStationInfo {
    std::string name;
    std::string genre;
    std::string url;
    std::string bit_rate;
};

// Every text taken from a stream is cut to this many bytes.
inline constexpr std::size_t kMaxIcyText = 256;

// Takes one header line ("icy-name:Jazz FM\r\n") into info when its key is one of the four,
// compared exactly; the rest of the line stays as sent, a leading blank included. A later line
// with the same key replaces an earlier one. True when the line was an ICY station line.
bool ReadIcyHeader(std::string_view line, IcyStationInfo& info);

// The number of audio bytes between two metadata blocks from an "icy-metaint:" line; nothing for
// other lines and for values that are no number or above a megabyte.
std::optional<uint32_t> ReadIcyMetaInterval(std::string_view line);

// The title in a metadata text: what follows the first "StreamTitle='" up to the character
// before the next ";" (the closing quote), or to the end when no ";" follows. Nothing when the
// text holds no "StreamTitle='".
std::optional<std::string> StreamTitleOf(std::string_view meta);

// Splits a stream's body into audio bytes and metadata texts: after every interval audio bytes
// comes one length byte n, then n x 16 bytes of metadata (an empty block for n = 0).
class IcyBodyReader {
public:
    using AudioSink = std::function<void(std::span<const uint8_t>)>;
    using MetaSink = std::function<void(std::string_view)>;

    // An interval of 0: the body is all audio.
    IcyBodyReader(uint32_t interval, AudioSink audio, MetaSink meta);

    void Feed(std::span<const uint8_t> bytes);

private:
    uint32_t interval_;
    AudioSink audio_;
    MetaSink meta_;
    uint32_t audio_left_;
    // Bytes of the current metadata block still to come; set while inside a block.
    std::optional<std::size_t> meta_left_;
    std::string meta_text_;
};

}  // namespace torvex
