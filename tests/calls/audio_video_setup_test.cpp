// The audio and video set-up's choices and sound tests over scripted devices: what it reads,
// what it writes for the next sign-in, and which device each test and volume goes to.

#include "calls/audio_video_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/reg_value.h"
#include "platform/file_registry.h"
#include "platform/headless/scripted_audio_devices.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tone_measure.h"

namespace torvex {
namespace {

using platform::MixerDeviceInfo;
using platform::ScriptedAudioDevices;
using ::testing::ElementsAre;

constexpr char kRoot[] = "Software\\torvex";
constexpr auto* Output = &ScriptedAudioDevices::Output;
constexpr auto* Input = &ScriptedAudioDevices::Input;

class AudioVideoSetupTest : public ::testing::Test {
protected:
    AudioVideoSetupTest() {
        devices_.SetDevices({Output("Built-in Speakers "), Output("USB Headset"),
                             Input("Built-in Microphone"), Input("USB Headset Mic")});
    }

    void Save(const char* name, const std::string& text) {
        RegValue(std::string(kRoot) + "\\" + name, registry_).WriteText(text);
    }
    std::optional<std::string> Saved(const char* name) {
        RegValue value(std::string(kRoot) + "\\" + name, registry_);
        return value.Exists() ? std::optional(value.ReadString()) : std::nullopt;
    }
    AudioVideoSetup Make(std::vector<std::string> webcams = {"Cam A", "Cam B"}) {
        return AudioVideoSetup(&devices_, registry_, std::move(webcams), "/p/testsound.wav");
    }

    testing::TempFolder folder_;
    platform::FileRegistry registry_{folder_.Path() / "registry"};
    ScriptedAudioDevices devices_;
};

TEST_F(AudioVideoSetupTest, NothingSavedGivesTheFirstDevicesOfEachKindAndTheDefaultVolumes) {
    AudioVideoSetup setup = Make();
    EXPECT_EQ(setup.Choice().speaker_name, "Built-in Speakers");
    EXPECT_EQ(setup.Choice().mic_name, "Built-in Microphone");
    EXPECT_EQ(setup.Choice().cam_name, "Cam A");
    EXPECT_EQ(setup.Choice().speaker_volume, 50);
    EXPECT_EQ(setup.Choice().mic_volume, 40);
    EXPECT_THAT(setup.SpeakerNames(), ElementsAre("Built-in Speakers", "USB Headset"));
    EXPECT_THAT(setup.MicrophoneNames(), ElementsAre("Built-in Microphone", "USB Headset Mic"));

    // No device at all, and no sound system at all.
    devices_.SetDevices({});
    AudioVideoSetup bare = Make({});
    EXPECT_EQ(bare.Choice().speaker_name, kNoDeviceName);
    EXPECT_EQ(bare.Choice().mic_name, kNoDeviceName);
    EXPECT_EQ(bare.Choice().cam_name, kNoDeviceName);
    AudioVideoSetup silent(nullptr, registry_, {}, "/p/testsound.wav");
    EXPECT_EQ(silent.Choice().speaker_name, kNoDeviceName);
    EXPECT_FALSE(silent.PlayTestSound());
    EXPECT_FALSE(silent.StartMicTest([](int32_t) {}));
}

TEST_F(AudioVideoSetupTest, SavedValuesAreReadBackAndBadVolumesGiveTheDefaultOrTheRange) {
    Save("Spkr", "USB Headset");
    Save("Mic", "Gone Mic");
    Save("Cam", "Unplugged Cam");
    struct Case {
        const char* saved;
        int32_t volume;
    };
    for (const Case& c : {Case{"0", 50}, Case{"loud", 50}, Case{"", 50}, Case{"70", 70},
                          Case{"250", 100}, Case{"-20", 0}}) {
        Save("SV", c.saved);
        EXPECT_EQ(Make().Choice().speaker_volume, c.volume) << c.saved;
    }
    AudioVideoSetup setup = Make();
    EXPECT_EQ(setup.Choice().speaker_name, "USB Headset");
    // Names that are not plugged in now stay chosen.
    EXPECT_EQ(setup.Choice().mic_name, "Gone Mic");
    EXPECT_EQ(setup.Choice().cam_name, "Unplugged Cam");
    EXPECT_EQ(Make({}).Choice().cam_name, kNoDeviceName);
    // The test picture counts as a camera only when the user asked for it.
    EXPECT_THAT(CameraNames({{"Cam A", "/dev/video0", {}, false}, {"Test Picture", "", {}, true}}),
                ElementsAre("Cam A"));
    EXPECT_THAT(CameraNames({{"Test Picture", "", {}, false}}), ElementsAre("Test Picture"));
}

TEST_F(AudioVideoSetupTest, SaveWritesTheChoiceWithNoDeviceAsTheEmptyText) {
    devices_.SetDevices({Output("Speakers")});
    AudioVideoSetup setup = Make({});
    setup.SetSpeakerCell(9);
    setup.SetMicCell(0);
    setup.Save();
    EXPECT_EQ(Saved("Spkr"), "Speakers");
    EXPECT_EQ(Saved("Mic"), "");
    EXPECT_EQ(Saved("Cam"), "");
    EXPECT_EQ(Saved("SV"), "100");
    EXPECT_EQ(Saved("MV"), "10");

    // What the next sign-in reads.
    AudioDeviceChoice next;
    AudioDeviceSettings(devices_, registry_).Load(kRoot, next, false, false);
    EXPECT_EQ(next.speaker_name, "Speakers");
    EXPECT_TRUE(next.speaker_found);
    EXPECT_EQ(next.speaker_volume, 100);
    EXPECT_EQ(next.microphone_volume, 10);
}

TEST_F(AudioVideoSetupTest, VolumeCellsSetTensForTheProgramsOwnSoundsAndNoMixer) {
    AudioVideoSetup setup = Make();
    for (const auto& [cell, volume] :
         {std::pair{9, 100}, std::pair{0, 10}, std::pair{4, 50}, std::pair{12, 100}}) {
        setup.SetSpeakerCell(cell);
        EXPECT_EQ(setup.Choice().speaker_volume, volume) << cell;
        EXPECT_EQ(devices_.Journal().back(), "test sound volume " + std::to_string(volume));
    }
    setup.ChooseMicrophone("usb headset mic");
    setup.SetMicCell(2);
    EXPECT_EQ(setup.Choice().mic_volume, 30);
    // A device that is not there keeps the volume for Finish.
    setup.ChooseSpeaker(kNoDeviceName);
    setup.SetSpeakerCell(6);
    setup.ChooseMicrophone("Gone");
    setup.SetMicCell(6);
    EXPECT_EQ(setup.Choice().speaker_volume, 70);
    EXPECT_EQ(setup.Choice().mic_volume, 70);
    // No device's own volume, which every program shares, was touched.
    for (const std::string& line : devices_.Journal()) {
        EXPECT_FALSE(line.starts_with("volume ")) << line;
    }
}

TEST_F(AudioVideoSetupTest, TheTestSoundRepeatsOnTheChosenSpeakerAtItsVolumeAndOnlyThere) {
    AudioVideoSetup setup = Make();
    setup.ChooseSpeaker("USB Headset");
    ASSERT_TRUE(setup.PlayTestSound());
    EXPECT_THAT(devices_.Journal(),
                ElementsAre("test sound volume 50", "test sound 1 /p/testsound.wav"));
    // Again: stopped and started from the beginning.
    ASSERT_TRUE(setup.PlayTestSound());
    EXPECT_THAT(devices_.Journal(),
                ElementsAre("test sound volume 50", "test sound 1 /p/testsound.wav",
                            "stop test sound", "test sound volume 50",
                            "test sound 1 /p/testsound.wav"));

    for (const char* refused : {kNoDeviceName, "Gone Speakers"}) {
        setup.ChooseSpeaker(refused);
        EXPECT_FALSE(setup.PlayTestSound()) << refused;
    }
    EXPECT_EQ(devices_.Journal().back(), "stop test sound");
}

TEST_F(AudioVideoSetupTest, TheMicrophoneIsMeasuredAtTheProgramsVolumeUntilStopped) {
    // Loud enough for eight cells as it is; at the default 40 % it lights three.
    devices_.SetCaptureSamples(test::Tone(32, 1024, 1024, 1700));
    AudioVideoSetup setup = Make();
    setup.ChooseMicrophone("USB Headset Mic");
    std::atomic<int32_t> cells = -1;
    const auto shows = [&](int32_t wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cells != wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return cells == wanted;
    };
    ASSERT_TRUE(setup.StartMicTest([&](int32_t lit) { cells = lit; }));
    EXPECT_TRUE(shows(3)) << cells;
    EXPECT_TRUE(setup.MicTestRunning());
    setup.StopMicTest();
    EXPECT_FALSE(setup.MicTestRunning());
    // Turned up, the same sound lights more cells; still no device's volume changes.
    setup.SetMicCell(9);
    ASSERT_TRUE(setup.StartMicTest([&](int32_t lit) { cells = lit; }));
    EXPECT_TRUE(shows(8)) << cells;
    setup.StopMicTest();
    EXPECT_THAT(devices_.Journal(),
                ElementsAre("capture 3 11025 1024x16", "capture 3 11025 1024x16"));

    setup.ChooseMicrophone("Gone Mic");
    EXPECT_FALSE(setup.StartMicTest([](int32_t) {}));
    EXPECT_FALSE(setup.MicTestRunning());
}

}  // namespace
}  // namespace torvex
