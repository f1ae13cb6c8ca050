/*
 * Takes a webcam recorder through Create, Setup, Start and Stop. The tests but the last run on a
 * media fake that keeps the settings of each graph it was asked to build, so the choice of
 * profile, devices and container can be read back. The last one records through GStreamer, then
 * checks the bytes of the file and plays it.
 */
#include "calls/webcam_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/gst_media_system.h"
#include "tests/support/remembering_media.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::RememberingMedia;

constexpr platform::Rect kPreview{37, 255, 302, 450};

// Polls the condition until it holds or the bound has passed.
bool Within(std::chrono::milliseconds bound, const std::function<bool()>& holds) {
    // The steady clock keeps the bound true when the system time is changed. The condition is
    // tested before the deadline, so it is tried at least once, and the wait can overrun the bound
    // by about one 20 ms sleep.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Two of each kind, so that a test can break or remove devices and see which pair Setup falls back
// to.
RememberingMedia MediaWithDevices() {
    RememberingMedia media;
    media.devices = {{"Front", "/dev/video0", {}}, {"Back", "/dev/video1", {}}};
    media.microphones = {{"Headset", "alsa_input.headset"}, {"Built-in", "alsa_input.pci"}};
    return media;
}

TEST(WebcamRecorderTest, OnlyOneRecorderAtATime) {
    RememberingMedia media;
    std::unique_ptr<WebcamRecorder> first = WebcamRecorder::Create(media);
    ASSERT_NE(first, nullptr);
    // Refused while first is alive; resetting it frees the place. The recorder made in the last
    // line is a temporary that dies with its statement, so later tests can create theirs.
    EXPECT_EQ(WebcamRecorder::Create(media), nullptr);
    first.reset();
    EXPECT_NE(WebcamRecorder::Create(media), nullptr);
}

TEST(WebcamRecorderTest, QualitySelectsTheProfile) {
    // Qualities 0 to 3 select profiles 8, 1, 7 and 6. Values outside that range, here 4 and -1,
    // fall back to profile 1, the same as quality 1.
    const struct {
        int32_t quality;
        int32_t profile;
    } cases[] = {{0, 8}, {1, 1}, {2, 7}, {3, 6}, {4, 1}, {-1, 1}};
    for (const auto& c : cases) {
        RememberingMedia media = MediaWithDevices();
        // Made anew in each pass and destroyed at its end, since Create would return null while
        // the previous recorder lived. It is declared after media and so is destroyed before it.
        std::unique_ptr<WebcamRecorder> recorder = WebcamRecorder::Create(media);
        ASSERT_TRUE(recorder->Setup(kPreview, "/tmp/mail", c.quality, WebcamRecorder::kFileWebm));
        const RecordingProfile& profile = RecordingProfileOfQuality(c.quality);
        EXPECT_EQ(profile.index, c.profile) << c.quality;
        // One record means the first camera and microphone gave a graph at once; the assertion
        // also guards the index below.
        ASSERT_EQ(media.records.size(), 1u);
        const platform::RecordGraphSettings& built = media.records[0];
        EXPECT_EQ(built.picture.width, profile.width) << c.quality;
        EXPECT_EQ(built.picture.frames_per_second, profile.frames_per_second) << c.quality;
        EXPECT_EQ(built.video_bit_rate, profile.video_bit_rate) << c.quality;
        EXPECT_EQ(built.sound_quality, profile.sound_quality) << c.quality;
    }
}

TEST(WebcamRecorderTest, SetupTakesTheFirstDevicesThatGiveAGraph) {
    RememberingMedia media = MediaWithDevices();
    // The failed attempt is recorded too: records[0] is the broken front camera and records[1] the
    // back one. The headset is still used in the second, so after a failure the next camera is
    // tried before the next microphone.
    media.broken = {"/dev/video0"};
    std::unique_ptr<WebcamRecorder> recorder = WebcamRecorder::Create(media);
    ASSERT_TRUE(recorder->Setup(kPreview, "/tmp/mail", 3, 2));
    ASSERT_EQ(media.records.size(), 2u);
    EXPECT_EQ(media.records[1].camera.id, "/dev/video1");
    EXPECT_EQ(media.records[1].microphone.id, "alsa_input.headset");
    EXPECT_EQ(media.records[1].path, "/tmp/mail");
    EXPECT_EQ(media.records[1].container, platform::RecordingContainer::kMatroska);
    EXPECT_NE(recorder->Preview(), nullptr);
}

TEST(WebcamRecorderTest, SetupFailsWithoutPathCameraOrMicrophone) {
    RememberingMedia no_camera = MediaWithDevices();
    no_camera.devices.clear();
    RememberingMedia no_microphone = MediaWithDevices();
    no_microphone.microphones.clear();
    RememberingMedia every_camera_broken = MediaWithDevices();
    every_camera_broken.broken = {"/dev/video0", "/dev/video1"};
    RememberingMedia complete = MediaWithDevices();
    // Each row spoils one condition; the last has working devices but an empty path.
    const struct {
        RememberingMedia* media;
        std::string path;
    } cases[] = {{&no_camera, "/tmp/mail"},
                 {&no_microphone, "/tmp/mail"},
                 {&every_camera_broken, "/tmp/mail"},
                 {&complete, ""}};
    for (const auto& c : cases) {
        std::unique_ptr<WebcamRecorder> recorder = WebcamRecorder::Create(*c.media);
        EXPECT_FALSE(recorder->Setup(kPreview, c.path, 3, WebcamRecorder::kFileWebm));
        // A failed Setup leaves no graph behind, so there is no preview and Start must refuse.
        EXPECT_EQ(recorder->Preview(), nullptr);
        EXPECT_FALSE(recorder->Start());
    }
}

TEST(WebcamRecorderTest, StopOutsideARecordingIsTrue) {
    RememberingMedia media = MediaWithDevices();
    std::unique_ptr<WebcamRecorder> recorder = WebcamRecorder::Create(media);
    // Stop is tried before Setup, between Setup and Start, after a recording, and once more after
    // that.
    EXPECT_TRUE(recorder->Stop());
    ASSERT_TRUE(recorder->Setup(kPreview, "/tmp/mail", 3, WebcamRecorder::kFileWebm));
    EXPECT_TRUE(recorder->Stop());
    ASSERT_TRUE(recorder->Start());
    EXPECT_TRUE(recorder->IsRunning());
    recorder->Preview()->Show(true);
    EXPECT_TRUE(recorder->Stop());
    EXPECT_FALSE(recorder->IsRunning());
    // Stop hides the preview but keeps it, so the pointer can still be used here.
    EXPECT_FALSE(recorder->Preview()->IsShown());
    EXPECT_TRUE(recorder->Stop());
}

// A recording of the test picture and the test sound is a WebM file that plays back. GStreamer
// fills the type system's name table past its first block here, which it then lets go as the
// process ends: run alone, as ctest runs each test, so that other tests' leak checks stay whole.
TEST(WebcamRecorderTest, RecordsAFileThatPlaysBack) {
    const testing::ScopedEnv test_picture("TORVEX_VIDEO_TEST_PICTURE", "1");
    platform::GstMediaSystem media(false);
    ASSERT_TRUE(media.CanRecord());
    const testing::TempFolder folder;
    const std::string path = (folder.Path() / "mail").string();
    {
        std::unique_ptr<WebcamRecorder> recorder = WebcamRecorder::Create(media);
        ASSERT_TRUE(recorder->Setup(kPreview, path, 3, WebcamRecorder::kFileWebm));
        ASSERT_TRUE(recorder->Start());
        std::error_code error;
        // On failure file_size returns the largest value of its type, which is above 8192. Without
        // the test of error, a file that does not exist yet would pass as big enough.
        EXPECT_TRUE(
            Within(20s, [&] { return std::filesystem::file_size(path, error) > 8192 && !error; }));
        EXPECT_GT(recorder->FramesShown(), 0);
        EXPECT_TRUE(recorder->Stop());
    }
    // The recorder was destroyed with the block above, so the file is read after recording has
    // wholly ended.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 4u);
    // WebM is built on EBML, whose files open with these four bytes. The document type found next
    // is what tells WebM from plain Matroska.
    EXPECT_EQ(bytes.substr(0, 4), "\x1A\x45\xDF\xA3");
    EXPECT_NE(bytes.find("webm"), std::string::npos);

    std::unique_ptr<platform::MediaGraph> playback = media.BuildPlaybackGraph(path, 265, 195);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(playback->Run());
    EXPECT_TRUE(Within(20s, [&] { return playback->FramesShown() > 0; }));
    EXPECT_TRUE(playback->Stop());
}

}  // namespace
}  // namespace torvex
