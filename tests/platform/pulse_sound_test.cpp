/*
 * Checks the PulseAudio side of the program against a sound server started for the tests, whose
 * null sink has a monitor that plays the part of a microphone. What is played into the sink is
 * read back from the monitor through a CaptureStream, and LoudestOf decides whether anything
 * audible arrived. The tests cover the device list and volumes, the repeating test sound and a
 * voice call between two engines. One test without the fixture checks that GStreamer's registry is
 * built. Where no server can be had, the fixture skips its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/desktop/desktop_toolkit.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "platform/desktop/pulse_sound_system.h"
#include "platform/headless/file_sound_device.h"
#include "platform/voice/rtp_voice_engine.h"
#include "platform/wav_file.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tone_measure.h"

namespace torvex::platform {
namespace {

using test::Rms;
using test::Tone;

// The capture rate of the tests. A buffer of 1600 samples is therefore a tenth of a second, and
// counts of buffers below are tenths of seconds.
constexpr int kRate = 16000;

// Reads from the capture until a buffer is loud or `buffers` buffers passed; the loudest RMS.
double LoudestOf(CaptureStream& capture, int buffers) {
    double loudest = 0;
    std::vector<int16_t> buffer(1600);
    // The limit of 1000 is the one the tests compare with, so a sound that is there ends the wait
    // at once and only silence uses up all the buffers. A failed read also ends it, with the
    // loudest value so far, or 0.
    for (int i = 0; i < buffers && loudest < 1000; ++i) {
        if (!capture.Read(buffer)) {
            break;
        }
        loudest = std::max(loudest, Rms(buffer));
    }
    return loudest;
}

class PulseSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Problem().empty()) {
            GTEST_SKIP() << "no PulseAudio server for the test: " << server_.Problem();
        }
    }

    std::string SinkVolume() {
        // The variable before the command points pactl at the test's server and not at the user's.
        // Its error output is merged in, so a failure message shows why pactl failed.
        const std::string command =
            "PULSE_SERVER=" + server_.Address() + " pactl get-sink-volume torvex_null 2>&1";
        std::string output;
        // If the command cannot be started the text stays empty, and the caller's search for a
        // percentage fails.
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[512];
            while (fgets(line, sizeof line, pipe)) {
                output += line;
            }
            pclose(pipe);
        }
        return output;
    }

    test::PulseServer server_;
};

// GStreamer builds its plug-in registry for a new home as soon as the toolkit has started, before
// any sign-in asks for the audio player: by the time the system is gone, the registry is there.
// The program makes the sound system first, as here; the toolkit's start (with or without a
// display) lets GStreamer's start go on.
TEST(PulseSoundSystemTest, TheMediaRegistryIsBuiltOnceTheToolkitHasStarted) {
    torvex::testing::TempFolder folder;
    const std::filesystem::path registry = folder.Path() / "registry.bin";
    // GStreamer reads this variable when it starts, so it must be set before the sound system is
    // made. The file is new to the temporary folder, so finding it later proves that it was built
    // during the test.
    ASSERT_EQ(setenv("GST_REGISTRY", registry.c_str(), 1), 0);
    {
        PulseSoundSystem sound("", "");
        InitDesktopToolkit();
    }
    EXPECT_TRUE(std::filesystem::exists(registry));
}

TEST_F(PulseSoundTest, TheNullSinkAndItsMonitorAreMixerDevicesWithVolumes) {
    PulseAudioDevices devices(server_.Address());
    ASSERT_EQ(devices.DeviceCount(), 2);
    const std::optional<MixerDeviceInfo> sink = devices.OpenDevice(0);
    ASSERT_TRUE(sink);
    ASSERT_EQ(sink->destinations.size(), 1u);
    EXPECT_EQ(sink->destinations[0].component_type, 4u);
    const std::optional<MixerDeviceInfo> source = devices.OpenDevice(1);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->destinations[0].component_type, 7u);
    ASSERT_EQ(source->destinations[0].sources.size(), 1u);
    EXPECT_EQ(source->destinations[0].sources[0].component_type, 4099u);
    // Indexes run on from the sink at 0 to its monitor at 1, so 2 is the first one past the end.
    EXPECT_FALSE(devices.OpenDevice(2));
    EXPECT_EQ(devices.SinkName(0), "torvex_null");
    // The index covers sinks and sources alike; asking for the sink name of a source gives an
    // empty string.
    EXPECT_EQ(devices.SinkName(1), "");
    EXPECT_EQ(devices.SourceName(1), "torvex_null.monitor");

    // Volumes run from 0 to 65535, so 32767 is what pactl shows as 50%. The sink takes its volume
    // with -1 as the third argument and refuses 0, as it has no source lines, while the monitor
    // accepts 0 for its one source line. Device 5 does not exist.
    ASSERT_TRUE(devices.SetLineVolume(0, 0, -1, 32767));
    EXPECT_NE(SinkVolume().find("50%"), std::string::npos) << SinkVolume();
    EXPECT_TRUE(devices.SetLineVolume(1, 0, 0, 65535));
    EXPECT_FALSE(devices.SetLineVolume(0, 0, 0, 100));
    EXPECT_FALSE(devices.SetLineVolume(5, 0, -1, 100));
}

TEST_F(PulseSoundTest, TheTestSoundRepeatsOnTheSinkUntilStopped) {
    testing::TempFolder folder;
    const std::string path = (folder.Path() / "test.wav").string();
    WavWriter writer;
    ASSERT_TRUE(writer.Open(path, 8000, 1));
    // 800 samples at 8000 Hz.
    ASSERT_TRUE(writer.Write(Tone(440, 800, 8000)));
    ASSERT_TRUE(writer.Close());

    PulseAudioDevices devices(server_.Address());
    // The capture is opened before the sound starts, so what it reads covers the whole playback.
    std::unique_ptr<CaptureStream> monitor = devices.OpenCapture(1, kRate, 1600, 4);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(devices.PlayTestSound(0, path));
    // The file lasts a tenth of a second; sound two seconds on means it repeated.
    std::vector<int16_t> buffer(1600);
    // Reads past the first two seconds, long after a single pass of the file has ended. Only what
    // comes later is measured.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(monitor->Read(buffer));
    }
    EXPECT_GT(LoudestOf(*monitor, 20), 1000);
    devices.StopTestSound();
    EXPECT_FALSE(devices.PlayTestSound(0, (folder.Path() / "none.wav").string()));
}

TEST_F(PulseSoundTest, TheDesktopEnginePlaysACallIntoTheSink) {
    // The far end: a display-free engine whose microphone is a tone.
    auto far_tape = std::make_shared<SoundTape>();
    // A minute of tone, far more than the ten seconds the test listens at most.
    far_tape->SetInput(Tone(1000, 60 * kRate, kRate), false);
    RtpVoiceEngine::Options far_options;
    // The lambda holds its own share of the tape, so the tape lasts as long as the engine can
    // still ask for a device.
    far_options.devices = [far_tape](int, int) {
        return std::make_unique<FileSoundDevice>(far_tape);
    };
    RtpVoiceEngine far_end(std::move(far_options));

    PulseSoundSystem sound(server_.Address(), "");
    std::unique_ptr<VoiceEngine> near_end = sound.MakeVoiceEngine();

    CodecInst pcmu;
    // Both engines are given this codec, so the test first makes sure that index 0 really is PCMU.
    ASSERT_EQ(far_end.GetCodec(0, pcmu), 0);
    ASSERT_EQ(pcmu.plname, "PCMU");
    // Holds the engine by reference, as both engines must outlive the loop that sets them up.
    struct Side {
        VoiceEngine& engine;
        std::string ip;
        std::string peer;
    };
    // The two sides use different loopback addresses, which lets both listen on port 40000 of one
    // machine. Each sends to the other's address.
    for (const Side& side : {Side{far_end, "127.77.41.91", "127.77.41.92"},
                             Side{*near_end, "127.77.41.92", "127.77.41.91"}}) {
        ASSERT_EQ(side.engine.Init(0, 0, 0, 0, 0, 1), 0);
        const int channel = side.engine.CreateChannel();
        ASSERT_EQ(side.engine.SetRecPort(channel, 40000, side.ip, {}), 0);
        ASSERT_EQ(side.engine.SetSendCodec(channel, pcmu), 0);
        ASSERT_EQ(side.engine.SetSendPort(channel, 40000), 0);
        ASSERT_EQ(side.engine.SetSendIP(channel, side.peer), 0);
        ASSERT_EQ(side.engine.StartListen(channel), 0);
        ASSERT_EQ(side.engine.StartSend(channel), 0);
        ASSERT_EQ(side.engine.StartPlayout(channel), 0);
    }
    // The microphone is the sink's monitor (device 1), the speaker the sink (device 0).
    ASSERT_EQ(near_end->SetSoundDevices(1, 0), 0);

    PulseAudioDevices devices(server_.Address());
    std::unique_ptr<CaptureStream> monitor = devices.OpenCapture(1, kRate, 1600, 4);
    ASSERT_TRUE(monitor);
    // The tone goes from the far tape through the call to the near engine, into the sink and out
    // of its monitor. The wait is at most 100 buffers, or ten seconds of sound.
    EXPECT_GT(LoudestOf(*monitor, 100), 1000) << "nothing non-silent reached the sink";
    // Ends the near engine while the sound system that made it and the capture still exist.
    near_end.reset();
}

}  // namespace
}  // namespace torvex::platform
