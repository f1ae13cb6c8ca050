/*
 * Checks the functions that pick a camera format, bring graph settings into range, turn a
 * connection speed into a bit rate and compare version numbers. Most tests walk a table of inputs
 * with their expected results, so a new case is a new row. The format tests build their
 * capabilities as plain values with two small helpers, sharing nothing else but two frame
 * intervals.
 */
#include "calls/video_formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace torvex {
namespace {

using platform::FourCc;
using platform::VideoCapability;
using platform::VideoDevice;

// Intervals count 10,000,000 units to the second, and the division drops the fraction: 333333 for
// 30 frames a second, 666666 for 15. The faster rate is therefore the smaller number.
constexpr int64_t kRate30 = 10'000'000 / 30;
constexpr int64_t kRate15 = 10'000'000 / 15;

// Minimum and maximum are set alike, so this capability offers exactly one size. The faster rate
// goes into the minimum interval. The array reference makes the compiler refuse a code that is not
// four characters and a terminator.
VideoCapability Fixed(const char (&code)[5], int32_t width, int32_t height, int64_t fastest,
                      int64_t slowest) {
    VideoCapability capability;
    capability.code = FourCc(code);
    capability.min_width = capability.max_width = width;
    capability.min_height = capability.max_height = height;
    capability.min_frame_interval = fastest;
    capability.max_frame_interval = slowest;
    return capability;
}

// The zero size passed to Fixed is a filler that the next lines replace with 16 to 640 both ways.
// With granularity 16, width 176 fits as 11 times 16, while 170 falls between 160 and 176.
VideoCapability Ranged(const char (&code)[5], int32_t granularity) {
    VideoCapability capability = Fixed(code, 0, 0, kRate30, kRate15);
    capability.min_width = capability.min_height = 16;
    capability.max_width = capability.max_height = 640;
    capability.width_granularity = capability.height_granularity = granularity;
    return capability;
}

TEST(VideoFormatsTest, NegotiationTakesTheFirstCapabilityThatFits) {
    const struct {
        const char* what;
        std::vector<VideoCapability> capabilities;
        uint32_t code;
        int32_t width;
        int32_t height;
        int32_t rate;
        // An empty value means that nothing may be chosen; chosen_width is then not compared.
        std::optional<int32_t> chosen;  // index of the capability
        int32_t chosen_width;
    } cases[] = {
        {"IYUV counts as YV12",
         {Fixed("IYUV", 176, 144, kRate30, kRate15)},
         FourCc("YV12"),
         176,
         144,
         15,
         0,
         176},
        {"another format is skipped",
         {Fixed("YUY2", 176, 144, kRate30, kRate15), Fixed("I420", 176, 144, kRate30, kRate15)},
         FourCc("I420"),
         176,
         144,
         15,
         1,
         176},
        {"code 0 takes any known format",
         {Fixed("NV12", 176, 144, kRate30, kRate15), Fixed("YUY2", 176, 144, kRate30, kRate15)},
         0,
         176,
         144,
         15,
         1,
         176},
        {"a rate outside the range is skipped",
         {Fixed("I420", 176, 144, kRate15, kRate15), Fixed("I420", 176, 144, kRate30, kRate15)},
         FourCc("I420"),
         176,
         144,
         30,
         1,
         176},
        {"size 0 keeps the capability's own",
         {Fixed("I420", 320, 240, kRate30, kRate15)},
         FourCc("I420"),
         0,
         0,
         15,
         0,
         320},
        {"a size off the granularity is refused",
         {Ranged("I420", 16)},
         FourCc("I420"),
         170,
         144,
         15,
         std::nullopt,
         0},
        {"a size on the granularity fits",
         {Ranged("I420", 16)},
         FourCc("I420"),
         176,
         144,
         15,
         0,
         176},
        {"a zero granularity fits no asked size",
         {Ranged("I420", 0)},
         FourCc("I420"),
         176,
         144,
         15,
         std::nullopt,
         0},
        {"a zero rate is refused",
         {Fixed("I420", 176, 144, 0, kRate15)},
         FourCc("I420"),
         176,
         144,
         0,
         std::nullopt,
         0},
        {"a size outside the range is refused",
         {Ranged("I420", 16)},
         FourCc("I420"),
         704,
         576,
         15,
         std::nullopt,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<platform::VideoPicture> picture =
            NegotiateCaptureFormat(c.capabilities, c.code, c.width, c.height, c.rate);
        // Stops the test on a mismatch, because the checks below read c.chosen whenever there is a
        // picture.
        ASSERT_EQ(picture.has_value(), c.chosen.has_value());
        if (picture) {
            // The picture carries the code of the capability, not the one asked for: the first row
            // asks for YV12 and must get IYUV back.
            EXPECT_EQ(picture->code, c.capabilities[*c.chosen].code);
            EXPECT_EQ(picture->width, c.chosen_width);
            EXPECT_EQ(picture->frames_per_second, c.rate);
        }
    }
}

// Each camera is asked for YV12 and then I420 before the next camera is asked.
TEST(VideoFormatsTest, TheFirstCameraThatGivesYv12OrI420IsUsed) {
    const VideoDevice mjpeg_only{
        "cam0", "/dev/video0", {Fixed("MJPG", 176, 144, kRate30, kRate15)}};
    const VideoDevice i420{"cam1", "/dev/video1", {Fixed("I420", 176, 144, kRate30, kRate15)}};
    const VideoDevice yv12{"cam2", "/dev/video2", {Fixed("YV12", 176, 144, kRate30, kRate15)}};
    // The I420 camera at index 1 must win although a YV12 camera follows. Asking all cameras for
    // YV12 first would give index 2.
    std::optional<CaptureChoice> choice =
        ChooseCaptureFormat({mjpeg_only, i420, yv12}, 176, 144, 30);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->device, 1u);
    EXPECT_EQ(choice->kind, kVideoFormatI420);
    choice = ChooseCaptureFormat({mjpeg_only, yv12, i420}, 176, 144, 30);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->device, 1u);
    EXPECT_EQ(choice->kind, kVideoFormatIyuv);
    EXPECT_FALSE(ChooseCaptureFormat({mjpeg_only}, 176, 144, 30));
    EXPECT_FALSE(ChooseCaptureFormat({}, 176, 144, 30));
}

TEST(VideoFormatsTest, GraphSettingsStayWithinWhatTheGraphsTake) {
    VideoGraphSettings settings;
    const struct {
        int16_t kind;
        int16_t rate;
        int32_t kept_kind;
        int32_t kept_rate;
    } formats[] = {{2, 31, 2, 15}, {1, -1, 1, 15}, {0, 0, 1, 0}, {7, 30, 1, 30}};
    // A rate out of range becomes 15 rather than the nearest limit, so 31 gives 15 and not 30,
    // while 0 is kept. Kinds 0 and 7 both become 1.
    for (const auto& f : formats) {
        settings.SetVideoFormat(f.kind, f.rate, 320, 240);
        EXPECT_EQ(settings.kind, f.kept_kind);
        EXPECT_EQ(settings.frames_per_second, f.kept_rate);
    }
    // Mode 4 falls back to 0 and rate 45 to 15. The value is narrowed to 16 bits, which turns
    // 70000 into 4464.
    settings.SetCodecSettings(4, 45, 96000, 70000);
    EXPECT_EQ(settings.mode, 0);
    EXPECT_EQ(settings.codec_frames_per_second, 15);
    EXPECT_EQ(settings.codec_value, static_cast<int16_t>(70000));

    // A longer key is cut to 56 characters, and an empty one replaces the key held before.
    settings.SetKey(std::string(60, 'k'));
    EXPECT_EQ(settings.key, std::string(56, 'k'));
    settings.SetKey("");
    EXPECT_EQ(settings.key, "");
}

TEST(VideoFormatsTest, BitRateOfTheConnectionSpeed) {
    const struct {
        const char* speed;
        int32_t bits;
    } cases[] = {{"0", 64000},  {"1", 96000}, {"2", 96000},
                 {"3", 128000}, {"4", 64000}, {"", 64000}};
    for (const auto& c : cases) {
        EXPECT_EQ(VideoBitRateForSpeed(c.speed), c.bits) << c.speed;
    }
}

// Versions compare as one number: any newer version passes, whatever its parts.
TEST(VideoFormatsTest, VersionsCompareAsOneNumber) {
    const uint64_t least = MakeVersion64(2, 2, 101, 1);
    const struct {
        uint64_t version;
        bool passes;
    } cases[] = {{MakeVersion64(2, 2, 101, 1), true},
                 {MakeVersion64(2, 2, 101, 0), false},
                 {MakeVersion64(2, 2, 100, 9), false},
                 {MakeVersion64(3, 0, 0, 0), true},
                 {MakeVersion64(2, 3, 0, 0), true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsVersionAtLeast(c.version, least), c.passes) << std::hex << c.version;
    }
}

}  // namespace
}  // namespace torvex
