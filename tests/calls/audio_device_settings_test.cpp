/*
 * Checks how saved speaker and microphone names and volumes are matched to scripted mixer devices
 * and turned into volume calls. The loading tests script the devices, write values into a registry
 * kept in a temporary folder, and load through a new AudioDeviceSettings each time, so only the
 * devices and the registry carry over from one load to the next. What reached the mixer is then
 * read back from the devices' journal, where the order of the entries counts. Selection, the test
 * sound and the line type names are checked by calling the code directly.
 */
#include "calls/audio_device_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/reg_value.h"
#include "platform/file_registry.h"
#include "platform/headless/scripted_audio_devices.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using platform::ScriptedAudioDevices;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kRoot[] = "Software\\torvex";

class AudioDeviceSettingsTest : public ::testing::Test {
protected:
    // Volumes are stored as text too, so 50 percent is saved as "50".
    void Save(const char* name, const std::string& text) {
        RegValue(std::string(kRoot) + "\\" + name, registry_).WriteText(text);
    }

    // Loads with the volumes preset to 100 and 50 percent.
    AudioDeviceChoice Load(bool apply_speaker, bool apply_microphone) {
        AudioDeviceChoice choice;
        // The presets show which volumes came from the registry: when no MV is saved,
        // microphone_volume comes back as 50.
        choice.speaker_volume = 100;
        choice.microphone_volume = 50;
        AudioDeviceSettings(devices_, registry_)
            .Load(kRoot, choice, apply_speaker, apply_microphone);
        return choice;
    }

    // registry_ is built from folder_.Path(), and members are initialised in the order they are
    // declared, so folder_ has to stay first.
    testing::TempFolder folder_;
    platform::FileRegistry registry_{folder_.Path() / "registry"};
    ScriptedAudioDevices devices_;
};

TEST_F(AudioDeviceSettingsTest, SavedNamesMatchTheDevicesOnlyWhenTheyDifferInLetterCase) {
    // The device's name is trimmed before it is compared but the saved name is not: "speakers
    // (ACME)" matches, while " Speakers (Acme)" with its leading space does not.
    devices_.SetDevices({ScriptedAudioDevices::SoundCard("  Speakers (Acme)\t\r")});
    struct Case {
        const char* saved;
        bool found;
    };
    for (const Case& c : {Case{"Speakers (Acme)", true}, Case{"speakers (ACME)", true},
                          Case{" Speakers (Acme)", false}, Case{"Speakers (Acme)x", false},
                          Case{"Speakers(Acme)", false}}) {
        Save("Spkr", c.saved);
        const AudioDeviceChoice choice = Load(false, false);
        EXPECT_EQ(choice.speaker_found, c.found) << '"' << c.saved << '"';
        EXPECT_EQ(choice.speaker_index, c.found ? 0 : -1) << '"' << c.saved << '"';
    }
}

TEST_F(AudioDeviceSettingsTest, SavedVolumesGoToTheSpeakersAndMicrophoneLines) {
    devices_.SetDevices({ScriptedAudioDevices::SoundCard("Card A"), std::nullopt,
                         ScriptedAudioDevices::SoundCard("Card B")});
    Save("Spkr", "Card A");
    Save("Mic", "card b");
    Save("SV", "50");
    Save("MV", "20");
    const AudioDeviceChoice choice = Load(true, true);
    EXPECT_EQ(choice.speaker_name, "Card A");
    EXPECT_EQ(choice.microphone_name, "card b");
    EXPECT_EQ(choice.speaker_index, 0);
    // The device that cannot be opened keeps its number.
    EXPECT_EQ(choice.microphone_index, 2);
    EXPECT_EQ(choice.speaker_volume, 50);
    EXPECT_EQ(choice.microphone_volume, 20);
    // Percentages become levels out of 65535 with the fraction dropped: 65535 * 50 / 100 gives
    // 32767 and 20 percent gives 13107. The microphone's level is set twice, with -1 and then with
    // 0 as the third number.
    EXPECT_THAT(devices_.Journal(),
                ElementsAre("volume 0 0 -1 32767", "volume 2 1 -1 13107", "volume 2 1 0 13107"));
}

TEST_F(AudioDeviceSettingsTest, OneDeviceFoundGivesTheOtherLineItsDefaultVolume) {
    devices_.SetDevices({ScriptedAudioDevices::SoundCard("Card A")});
    Save("Mic", "Card A");
    Save("MV", "100");
    Load(true, true);
    // Only the microphone is found, so the speakers line of the same device gets 90 percent,
    // 58981, and not the 100 that Load preset. The line that was found is set first.
    EXPECT_THAT(devices_.Journal(),
                ElementsAre("volume 0 1 -1 65535", "volume 0 1 0 65535", "volume 0 0 -1 58981"));

    // A second set of devices starts with an empty journal, and its registry holds neither Mic nor
    // MV. The speakers take the caller's 10 percent, 6553, because no SV is saved; the microphone
    // line gets its default of 40 percent, 26214.
    ScriptedAudioDevices speaker_only;
    speaker_only.SetDevices({ScriptedAudioDevices::SoundCard("Card A")});
    testing::TempFolder folder;
    platform::FileRegistry registry(folder.Path() / "registry");
    RegValue(std::string(kRoot) + "\\Spkr", registry).WriteText("Card A");
    AudioDeviceChoice choice;
    choice.speaker_volume = 10;
    AudioDeviceSettings(speaker_only, registry).Load(kRoot, choice, true, true);
    EXPECT_THAT(speaker_only.Journal(),
                ElementsAre("volume 0 0 -1 6553", "volume 0 1 -1 26214", "volume 0 1 0 26214"));
}

TEST_F(AudioDeviceSettingsTest, WithoutDevicesOrSavedNamesNothingIsFoundAndTheMixerStaysAlone) {
    Save("Spkr", "Card A");
    Save("SV", "30");
    AudioDeviceChoice choice = Load(true, true);
    EXPECT_EQ(choice.speaker_index, -1);
    EXPECT_EQ(choice.microphone_index, -1);
    // Volumes are read even when there is no device: SV gives 30, and the unsaved MV leaves the
    // preset 50.
    EXPECT_EQ(choice.speaker_volume, 30);
    EXPECT_EQ(choice.microphone_volume, 50);

    // Now a device exists, but under another name than the saved one. With neither device found,
    // no line is given even its default volume.
    devices_.SetDevices({ScriptedAudioDevices::SoundCard("Card B")});
    choice = Load(true, true);
    EXPECT_FALSE(choice.speaker_found);
    EXPECT_FALSE(choice.microphone_found);
    EXPECT_THAT(devices_.Journal(), IsEmpty());
}

TEST_F(AudioDeviceSettingsTest, VolumesNeedACurrentDeviceWithTheNamedLines) {
    platform::MixerDeviceInfo headphones_only{"Headset", {{5, true, {}}, {7, false, {}}}};
    devices_.SetDevices({headphones_only});
    AudioDeviceSettings settings(devices_, registry_);
    settings.SetSpeakerVolume(1000);  // no current device yet
    ASSERT_TRUE(settings.EnumerateDevices());
    ASSERT_TRUE(settings.SelectDevice("HEADSET"));
    settings.SetSpeakerVolume(1000);  // no "Speakers" line
    settings.SetMicVolume(1000);      // "Wave Input" without a volume control
    EXPECT_THAT(devices_.Journal(), IsEmpty());
}

TEST_F(AudioDeviceSettingsTest, FirstDeviceNameAndTheTestSound) {
    AudioDeviceSettings empty(devices_, registry_);
    std::string name;
    EXPECT_FALSE(empty.EnumerateDevices());
    empty.GetFirstDeviceName(name);
    EXPECT_EQ(name, "No Device");

    devices_.SetDevices({std::nullopt, ScriptedAudioDevices::SoundCard(" Card A "),
                         ScriptedAudioDevices::SoundCard("Card B")});
    {
        // The inner block destroys settings before the journal is read, so the stop of the sound
        // still playing is already in it.
        AudioDeviceSettings settings(devices_, registry_);
        ASSERT_TRUE(settings.EnumerateDevices());
        // The device that cannot be opened is passed over, and the name comes back trimmed.
        settings.GetFirstDeviceName(name);
        EXPECT_EQ(name, "Card A");
        // No device has been selected yet, so the sound goes to device -1.
        settings.PlayTestSound("/sounds/test.wav");
        ASSERT_TRUE(settings.SelectDevice("card b"));
        EXPECT_EQ(settings.CurrentDevice(), 2);
        settings.PlayTestSound("/sounds/test.wav");
    }
    EXPECT_THAT(devices_.Journal(),
                ElementsAre("test sound -1 /sounds/test.wav", "stop test sound",
                            "test sound 2 /sounds/test.wav", "stop test sound"));
}

TEST(MixerComponentTypeNameTest, NamesTheLinesByType) {
    struct Case {
        uint32_t type;
        bool source;
        const char* name;
    };
    // The source flag decides which names apply: 4099 is "Microphone" as a source and unknown
    // otherwise, while 4 is "Speakers" only when it is not a source. 8 and 4106 are the last known
    // types, with 9 and 4107 just past them.
    for (const Case& c :
         {Case{0, false, "Undefined"}, Case{4, false, "Speakers"}, Case{7, false, "Wave Input"},
          Case{8, false, "Voice Recognition"}, Case{9, false, "UNKNOWN TYPE!!!"},
          Case{4099, false, "UNKNOWN TYPE!!!"}, Case{4096, true, "Undefined"},
          Case{4099, true, "Microphone"}, Case{4106, true, "Analog"},
          Case{4107, true, "UNKNOWN TYPE!!!"}, Case{4, true, "UNKNOWN TYPE!!!"}}) {
        EXPECT_EQ(MixerComponentTypeName(c.type, c.source), c.name) << c.type << " " << c.source;
    }
}

}  // namespace
}  // namespace torvex
