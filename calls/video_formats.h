#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media_graph.h"

namespace torvex {

// The picture formats a video graph sets on the camera.
inline constexpr int32_t kVideoFormatRgb24 = 0;
inline constexpr int32_t kVideoFormatI420 = 1;
inline constexpr int32_t kVideoFormatIyuv = 2;

// The code a capability's format counts as: formats that are one picture layout under two names
// share a code (IYUV is YV12, YUYV is YUY2); 0 for a format no graph takes.
uint32_t VideoSubtypeCode(uint32_t format);

// The first capability that gives the format of that code (0: any known format) at the size
// (0: the capability's own) and rate; the picture it gives, or nothing. A rate that is not above
// 0 is refused, and a capability whose size granularity is 0 never fits an asked size.
std::optional<platform::VideoPicture> NegotiateCaptureFormat(
    const std::vector<platform::VideoCapability>& capabilities, uint32_t code, int32_t width,
    int32_t height, int32_t frames_per_second);

// The camera a send graph uses and what it delivers.
struct CaptureChoice {
    size_t device = 0;
    int32_t kind = kVideoFormatIyuv;
    platform::VideoPicture picture;
};

// The first device, in the media layer's order, that gives YV12, or else I420, at that size and
// rate.
std::optional<CaptureChoice> ChooseCaptureFormat(const std::vector<platform::VideoDevice>& devices,
                                                 int32_t width, int32_t height,
                                                 int32_t frames_per_second);

// What a video graph is built with, each value kept within what the graphs take.
struct VideoGraphSettings {
    static constexpr size_t kKeyBytes = 56;

    // Kinds other than I420 and IYUV become I420; rates outside 0 to 30 become 15.
    void SetVideoFormat(int16_t kind, int16_t frames_per_second, int16_t width, int16_t height);
    // Modes other than 1 to 3 become 0; codec rates outside 0 to 30 become 15.
    void SetCodecSettings(int32_t mode, int32_t codec_frames_per_second, int32_t bits_per_second,
                          int32_t value);
    void SetCodecMode(int32_t mode);
    // At most kKeyBytes bytes; an empty key clears it.
    void SetKey(std::string_view bytes);

    int32_t kind = kVideoFormatIyuv;
    int32_t frames_per_second = 15;
    int32_t codec_frames_per_second = 15;
    int32_t width = 176;
    int32_t height = 144;
    int32_t mode = 0;
    int32_t bit_rate = 128000;
    int16_t codec_value = 30;
    std::string key;
};

// The SRTP master key and salt of a stream: the first 30 bytes of a SHA-256 over a fixed purpose
// text and the stream's key, so that both ends of the stream derive the same; empty for an empty
// key.
inline constexpr size_t kVideoSrtpKeyBytes = 30;
platform::SrtpKey VideoSrtpKey(std::string_view stream_key);

// The bit rate of the connection-speed setting: "0" 64000, "1" and "2" 96000, "3" 128000,
// anything else 64000.
int32_t VideoBitRateForSpeed(std::string_view setting);

// A version as one number, major highest, 16 bits each.
constexpr uint64_t MakeVersion64(uint16_t major, uint16_t minor, uint16_t build,
                                 uint16_t revision) {
    return static_cast<uint64_t>(major) << 48 | static_cast<uint64_t>(minor) << 32 |
           static_cast<uint64_t>(build) << 16 | revision;
}

// Versions compare as one number, so that any newer version passes.
constexpr bool IsVersionAtLeast(uint64_t version, uint64_t least) {
    return version >= least;
}

// The media layer the video graphs need: GStreamer 1.22 or newer.
inline constexpr uint64_t kMediaLayerVersionNeeded = MakeVersion64(1, 22, 0, 0);

}  // namespace torvex
