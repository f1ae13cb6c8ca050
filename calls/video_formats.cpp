#include "calls/video_formats.h"

#include <array>
#include <utility>

#include "foundation/sha256.h"

namespace torvex {
namespace {

using platform::FourCc;

constexpr int64_t kHundredNsPerSecond = 10'000'000;

// Formats by the code they count as.
constexpr std::array<std::pair<uint32_t, uint32_t>, 23> kCodes = {{
    {FourCc("RGB1"), FourCc("RGB1")}, {FourCc("RGB4"), FourCc("RGB4")},
    {FourCc("RGB8"), FourCc("RGB8")}, {FourCc("RV15"), FourCc("RV15")},
    {FourCc("RV16"), FourCc("RV16")}, {FourCc("RV24"), FourCc("RV24")},
    {FourCc("RV32"), FourCc("RV32")}, {FourCc("RGBA"), FourCc("RGBA")},
    {FourCc("I420"), FourCc("I420")}, {FourCc("mp2v"), FourCc("mp2v")},
    {FourCc("dvsl"), FourCc("dvsl")}, {FourCc("dvhd"), FourCc("dvhd")},
    {FourCc("Y41P"), FourCc("I411")}, {FourCc("YV12"), FourCc("YV12")},
    {FourCc("IYUV"), FourCc("YV12")}, {FourCc("YVU9"), FourCc("YVU9")},
    {FourCc("YVYU"), FourCc("YVYU")}, {FourCc("YUYV"), FourCc("YUY2")},
    {FourCc("Y411"), FourCc("I41N")}, {FourCc("Y211"), FourCc("Y211")},
    {FourCc("YUY2"), FourCc("YUY2")}, {FourCc("UYVY"), FourCc("UYVY")},
    {FourCc("dvsd"), FourCc("dvsd")},
}};

// The asked size fits a range in steps of the granularity; a granularity of 0 fits nothing.
bool Fits(int32_t asked, int32_t least, int32_t most, int32_t granularity) {
    return asked == 0 ||
           (granularity > 0 && asked % granularity == 0 && asked >= least && asked <= most);
}

}  // namespace

uint32_t VideoSubtypeCode(uint32_t format) {
    for (const auto& [name, code] : kCodes) {
        if (name == format) {
            return code;
        }
    }
    return 0;
}

std::optional<platform::VideoPicture> NegotiateCaptureFormat(
    const std::vector<platform::VideoCapability>& capabilities, uint32_t code, int32_t width,
    int32_t height, int32_t frames_per_second) {
    if (frames_per_second <= 0) {
        return std::nullopt;
    }
    const int64_t interval = kHundredNsPerSecond / frames_per_second;
    for (const platform::VideoCapability& capability : capabilities) {
        const uint32_t offered = VideoSubtypeCode(capability.code);
        if (offered == 0 || (code != 0 && offered != code) ||
            interval < capability.min_frame_interval || interval > capability.max_frame_interval ||
            !Fits(width, capability.min_width, capability.max_width,
                  capability.width_granularity) ||
            !Fits(height, capability.min_height, capability.max_height,
                  capability.height_granularity)) {
            continue;
        }
        platform::VideoPicture picture;
        picture.code = capability.code;
        picture.width = width != 0 ? width : capability.max_width;
        picture.height = height != 0 ? height : capability.max_height;
        picture.frames_per_second = frames_per_second;
        return picture;
    }
    return std::nullopt;
}

std::optional<CaptureChoice> ChooseCaptureFormat(const std::vector<platform::VideoDevice>& devices,
                                                 int32_t width, int32_t height,
                                                 int32_t frames_per_second) {
    for (size_t index = 0; index < devices.size(); ++index) {
        const std::pair<uint32_t, int32_t> wanted[] = {{FourCc("YV12"), kVideoFormatIyuv},
                                                       {FourCc("I420"), kVideoFormatI420}};
        for (const auto& [code, kind] : wanted) {
            if (const std::optional<platform::VideoPicture> picture = NegotiateCaptureFormat(
                    devices[index].capabilities, code, width, height, frames_per_second)) {
                return CaptureChoice{index, kind, *picture};
            }
        }
    }
    return std::nullopt;
}

void VideoGraphSettings::SetVideoFormat(int16_t new_kind, int16_t rate, int16_t new_width,
                                        int16_t new_height) {
    kind =
        new_kind == kVideoFormatI420 || new_kind == kVideoFormatIyuv ? new_kind : kVideoFormatI420;
    frames_per_second = rate < 0 || rate > 30 ? 15 : rate;
    width = new_width;
    height = new_height;
}

void VideoGraphSettings::SetCodecSettings(int32_t new_mode, int32_t codec_rate,
                                          int32_t bits_per_second, int32_t value) {
    SetCodecMode(new_mode);
    codec_frames_per_second = codec_rate < 0 || codec_rate > 30 ? 15 : codec_rate;
    bit_rate = bits_per_second;
    codec_value = static_cast<int16_t>(value);
}

void VideoGraphSettings::SetCodecMode(int32_t new_mode) {
    mode = new_mode >= 1 && new_mode <= 3 ? new_mode : 0;
}

void VideoGraphSettings::SetKey(std::string_view bytes) {
    key = std::string(bytes.substr(0, kKeyBytes));
}

platform::SrtpKey VideoSrtpKey(std::string_view stream_key) {
    if (stream_key.empty()) {
        return {};
    }
    static constexpr std::string_view kPurpose = "torvex video stream";
    Sha256 sha;
    sha.Update(kPurpose.data(), static_cast<int64_t>(kPurpose.size()));
    sha.Update(stream_key.data(), static_cast<int64_t>(stream_key.size()));
    uint8_t digest[32];
    sha.Final(digest);
    return platform::SrtpKey(reinterpret_cast<const char*>(digest), kVideoSrtpKeyBytes);
}

int32_t VideoBitRateForSpeed(std::string_view setting) {
    if (setting == "1" || setting == "2") {
        return 96000;
    }
    if (setting == "3") {
        return 128000;
    }
    return 64000;
}

}  // namespace torvex
