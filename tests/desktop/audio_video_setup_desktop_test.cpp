// The audio and video set-up wizard in a real frame over a PulseAudio server of the test's own
// (a null sink and its monitor) and GStreamer's test picture, walked with the pointer through its
// five pages: the speaker's loudest cell and its test sound heard at the sink, the microphone's
// meter moving at its default volume with a tone played into the sink, the camera's picture in
// the page, and Finish saving what the next sign-in reads; the sound server's own volumes stay as
// they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/audio_device_settings.h"
#include "calls/graph_video_session.h"
#include "calls/ui/audio_video_setup_screen.h"
#include "foundation/message_strings.h"
#include "foundation/reg_value.h"
#include "foundation/resource_helpers.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/gst_media_system.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "platform/desktop/web_html_view.h"
#include "platform/file_registry.h"
#include "platform/wav_file.h"
#include "shell/base_frame.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/full_stack_run.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/tone_measure.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr char kRoot[] = "Software\\torvex";
constexpr const char* kSelects[] = {"speaker", "mic", "cam"};
constexpr char kWalkVariable[] = "TORVEX_AUDIO_VIDEO_SETUP_WALK";

// The program's view of the devices, over the test's sound server, settings and media layer.
class DesktopSetupCore : public AudioVideoSetupCore {
public:
    DesktopSetupCore(platform::PulseAudioDevices& devices, platform::Registry& registry,
                     platform::GstMediaSystem& media)
        : devices_(devices), registry_(registry), media_(media) {}

    std::unique_ptr<AudioVideoSetup> MakeSetup() override {
        return std::make_unique<AudioVideoSetup>(&devices_, registry_,
                                                 CameraNames(media_.VideoInputDevices()),
                                                 GetProgramFolder() + "/testsound.wav");
    }
    bool OpenVideoSession() override {
        auto session = std::make_unique<GraphVideoSession>(media_);
        if (!session->Init() || !session->IsMediaGraphAvailable() ||
            !session->SetCaptureFormat(176, 144, 15)) {
            return false;
        }
        session_ = std::move(session);
        return true;
    }
    VideoSession* OpenedVideoSession() override { return session_.get(); }
    void CloseVideoSession() override { session_.reset(); }

private:
    platform::PulseAudioDevices& devices_;
    platform::Registry& registry_;
    platform::GstMediaSystem& media_;
    std::unique_ptr<GraphVideoSession> session_;
};

// What `pactl` says of the sound server (its answer's first line), as a user would ask it.
std::string Pactl(const std::string& server, const std::string& arguments) {
    const std::string command = "pactl --server='" + server + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? std::string(line) : std::string();
}

// The loudest sample of one tenth of a second of the sink's monitor.
int32_t LoudestNow(platform::CaptureStream& monitor) {
    std::vector<int16_t> buffer(1600);
    if (!monitor.Read(buffer)) {
        return 0;
    }
    int32_t loudest = 0;
    for (int16_t sample : buffer) {
        loudest = std::max(loudest, std::abs(static_cast<int32_t>(sample)));
    }
    return loudest;
}

class AudioVideoSetupWalk : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        if (!test::InFullStackRun(kWalkVariable)) {
            GTEST_SKIP() << "run by AudioVideoSetupDesktopTest in a process of its own";
        }
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the set-up wizard needs one (run under xvfb-run)";
        }
        if (!server_.Problem().empty()) {
            GTEST_SKIP() << server_.Problem();
        }
        if (!media_.IsAvailable()) {
            GTEST_SKIP() << "GStreamer's video elements are not installed";
        }
        LoadStrings();
    }

    // A band of the view's area on the screen, from top to bottom in the view's pixels; a
    // negative value counts from the view's bottom.
    platform::Rect Area(BaseView& view, int top, int bottom) {
        const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
        const platform::Rect size = driver::Allocation(view);
        const int height = size.bottom - size.top;
        return {origin.x, origin.y + (top < 0 ? height + top : top),
                origin.x + size.right - size.left, origin.y + (bottom < 0 ? height : bottom)};
    }
    // Clicks the first blue button inside the band of the screen, once it is painted there.
    bool ClickBlueButton(const platform::Rect& band) {
        std::optional<platform::ScreenPoint> found;
        return driver::RunUntil(
                   [&] { return (found = driver::FindColour(band, kHeaderBlue, 8)).has_value(); },
                   30s) &&
               driver::Click({found->x + 8, found->y + 6});
    }

    test::PulseServer server_;
    testing::ScopedEnv test_picture_{"TORVEX_VIDEO_TEST_PICTURE", "1"};
    platform::GstMediaSystem media_{true};
    testing::TempFolder folder_;
    platform::FileRegistry registry_{folder_.Path() / "registry"};
};

TEST_F(AudioVideoSetupWalk, TheWizardTriesEachDeviceAndSavesTheChoice) {
    // The system's volumes, as some other program or the user left them: the wizard's own
    // volumes change the program's sounds alone.
    const std::string sink_volume = "get-sink-volume torvex_null";
    const std::string source_volume = "get-source-volume torvex_null.monitor";
    ASSERT_EQ(Pactl(server_.Address(), "set-sink-volume torvex_null 90%"), "");
    ASSERT_EQ(Pactl(server_.Address(), "set-source-volume torvex_null.monitor 95%"), "");
    const std::string sink_before = Pactl(server_.Address(), sink_volume);
    const std::string source_before = Pactl(server_.Address(), source_volume);
    ASSERT_NE(source_before.find("95%"), std::string::npos) << source_before;
    platform::PulseAudioDevices devices(server_.Address());
    // The test's own ears and mouth on the same server: the sink's monitor, and a tone player.
    platform::PulseAudioDevices listener(server_.Address());
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    DesktopSetupCore core(devices, registry_, media_);
    auto made = std::make_unique<AudioVideoSetupScreen>(core, Templates(), loop, toolkit);
    AudioVideoSetupScreen& screen = *made;
    auto frame = std::make_unique<BaseFrame>(context);
    frame->SetName("AUDIOVIDEOSETUP");
    ASSERT_TRUE(frame->LoadFrame());
    BaseView& view = *frame->GetActiveView();
    view.SetScreen(std::move(made));
    frame->Window()->SetTitle("Audio/Video Setup");
    view.OnInitialUpdate();
    frame->Window()->Show();
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    // The page is loaded and painted: each device page has its own select, the others none.
    const auto shows = [&](int32_t page) {
        const std::optional<platform::ScreenPoint> origin = driver::ScreenOrigin(view);
        for (int32_t device_page = 2; device_page <= 4; ++device_page) {
            const bool has = html.FindField("AVSETUP", kSelects[device_page - 2]) != 0;
            if (has != (device_page == page)) {
                return false;
            }
        }
        return screen.Page() == page && html.PageReady() && origin &&
               driver::PixelAt({origin->x + 3, origin->y + 3}) == kHeaderBlue;
    };
    // Clicks the last volume cell of the row at y and waits until it shows lit like the first.
    const auto loudest = [&](int y) {
        const std::optional<platform::ScreenPoint> first = driver::PointIn(view, 25, y);
        const std::optional<platform::ScreenPoint> last = driver::PointIn(view, 25 + 17 * 9, y);
        ASSERT_TRUE(first && last);
        std::optional<uint32_t> lit;
        ASSERT_TRUE(driver::RunUntil(
            [&] { return (lit = driver::PixelAt(*first)) && driver::PixelAt(*last) != lit; }, 30s));
        ASSERT_TRUE(driver::Click(*last));
        ASSERT_TRUE(driver::RunUntil(
            [&] { return html.PageReady() && driver::PixelAt(*last) == lit; }, 30s));
    };
    const auto keep = [&](const char* name) {
        driver::Settle();
        EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath(name).string()));
    };
    const auto next = [&](int32_t page) {
        ASSERT_TRUE(ClickBlueButton(Area(view, -44, -1)));
        ASSERT_TRUE(driver::RunUntil([&] { return shows(page); }, 60s)) << "page " << page;
    };

    ASSERT_TRUE(driver::RunUntil([&] { return shows(1); }, 60s));
    keep("avsetup_1_welcome.png");
    next(2);
    EXPECT_EQ(screen.Setup().Choice().speaker_name, "Null Output");

    // The loudest speaker cell, then the test sound, heard at the sink's monitor.
    loudest(319);
    EXPECT_EQ(screen.Setup().Choice().speaker_volume, 100);
    std::unique_ptr<platform::CaptureStream> monitor = listener.OpenCapture(1, 16000, 1600, 4);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(ClickBlueButton(Area(view, 160, 205)));
    EXPECT_TRUE(driver::RunUntil([&] { return LoudestNow(*monitor) > 1000; }, 30s))
        << "the test sound did not reach the sink";
    monitor.reset();
    keep("avsetup_2_speaker.png");

    next(3);
    EXPECT_EQ(screen.Setup().Choice().mic_name, "Monitor of Null Output");
    // At the microphone's default volume, a tone into the sink is what the microphone hears.
    EXPECT_EQ(screen.Setup().Choice().mic_volume, 40);
    const std::string tone = (folder_.Path() / "tone.wav").string();
    platform::WavWriter writer;
    ASSERT_TRUE(writer.Open(tone, 11025, 1));
    ASSERT_TRUE(writer.Write(test::Tone(440, 11025, 11025, 20000)));
    ASSERT_TRUE(writer.Close());
    ASSERT_TRUE(listener.PlayTestSound(0, tone));
    ASSERT_TRUE(ClickBlueButton(Area(view, 160, 200)));
    const platform::Rect meter = Area(view, 245, 257);
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return screen.LevelMeter().Level() >= 5 &&
                   driver::FindColour({meter.left + 110, meter.top, meter.left + 350, meter.bottom},
                                      0x35B24A, 8);
        },
        30s))
        << "level " << screen.LevelMeter().Level();
    keep("avsetup_3_microphone.png");
    listener.StopTestSound();
    EXPECT_EQ(Pactl(server_.Address(), source_volume), source_before);

    next(4);
    ASSERT_EQ(screen.Setup().Choice().cam_name, "Test Picture");
    const platform::Rect beside_picture = Area(view, 175, 215);
    ASSERT_TRUE(ClickBlueButton({beside_picture.left + 240, beside_picture.top,
                                 beside_picture.right, beside_picture.bottom}));
    const auto previewing = [&] {
        const std::optional<platform::ScreenPoint> middle = driver::PointIn(view, 139, 252);
        const std::optional<uint32_t> pixel = middle ? driver::PixelAt(*middle) : std::nullopt;
        return core.OpenedVideoSession() != nullptr && pixel && *pixel != 0x000000;
    };
    ASSERT_TRUE(driver::RunUntil(previewing, 60s)) << "no camera picture in the page";
    keep("avsetup_4_webcam.png");

    next(5);
    EXPECT_EQ(core.OpenedVideoSession(), nullptr);
    keep("avsetup_5_done.png");
    ASSERT_TRUE(ClickBlueButton(Area(view, -44, -1)));
    ASSERT_TRUE(driver::RunUntil([&] { return !windows.closed.empty(); }, 30s));
    EXPECT_EQ(windows.closed.front(), "AUDIOVIDEOSETUP");

    // What the next sign-in reads.
    AudioDeviceChoice saved;
    AudioDeviceSettings(devices, registry_).Load(kRoot, saved, false, false);
    EXPECT_EQ(saved.speaker_name, "Null Output");
    EXPECT_TRUE(saved.speaker_found);
    EXPECT_EQ(saved.microphone_name, "Monitor of Null Output");
    EXPECT_TRUE(saved.microphone_found);
    EXPECT_EQ(saved.speaker_volume, 100);
    EXPECT_EQ(saved.microphone_volume, 40);
    EXPECT_EQ(Pactl(server_.Address(), sink_volume), sink_before);
    EXPECT_EQ(Pactl(server_.Address(), source_volume), source_before);
    EXPECT_EQ(RegValue(std::string(kRoot) + "\\Cam", registry_).ReadString(), "Test Picture");
    frame.reset();
}

// The walk runs in a process of its own with full stacks (see full_stack_run.h).
TEST(AudioVideoSetupDesktopTest, TheWizardTriesEachDeviceAndSavesTheChoice) {
    if (test::InFullStackRun(kWalkVariable) || !test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display, or this is the walk's own process";
    }
    test::RunWithFullStacks(kWalkVariable, "AudioVideoSetupWalk.*", "avsetup_walk.log", 110s);
}

}  // namespace
}  // namespace torvex
