#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_devices.h"
#include "platform/registry.h"

namespace torvex {

// The sound devices and volumes saved below the registry root, as Load fills them. The caller
// presets the volumes as defaults.
struct AudioDeviceChoice {
    std::string speaker_name;
    std::string microphone_name;
    int microphone_index = -1;
    int speaker_index = -1;
    int speaker_volume = 0;     // percent
    int microphone_volume = 0;  // percent
    bool speaker_found = false;
    bool microphone_found = false;
};

// The name of a mixer line's component type, as the saved settings and the mixer's lines know
// them; "UNKNOWN TYPE!!!" for any other type.
std::string MixerComponentTypeName(uint32_t component_type, bool source_line);

// The speaker and microphone devices saved by name, found among the system's mixer devices,
// and their volumes put on the mixer. Short-lived: made, loaded, used and dropped.
class AudioDeviceSettings {
public:
    static constexpr int kNoDevice = 65535;

    // list_video asks for the video capture devices too, which only the video set-up lists.
    AudioDeviceSettings(platform::AudioDevices& devices, platform::Registry& registry,
                        bool list_video = false);
    ~AudioDeviceSettings();

    AudioDeviceSettings(const AudioDeviceSettings&) = delete;
    AudioDeviceSettings& operator=(const AudioDeviceSettings&) = delete;

    // Reads the saved names and volumes below key (each one missing keeps the caller's
    // field), finds the devices, and with the apply flags puts the volumes on the mixer.
    void Load(const std::string& key, AudioDeviceChoice& choice, bool apply_speaker,
              bool apply_microphone);

    // Lists the mixer devices; false when there is none.
    bool EnumerateDevices();
    // Makes the first device whose name equals name, letter case aside, the current one.
    bool SelectDevice(const std::string& name);
    // The first device's name, or "No Device".
    void GetFirstDeviceName(std::string& name) const;
    // The trimmed names, in list order, of the devices that have a "Speakers" line, and of those
    // that have a "Wave Input" line (a sound server's outputs and inputs).
    std::vector<std::string> SpeakerNames() const;
    std::vector<std::string> MicrophoneNames() const;
    int CurrentDevice() const { return current_device_; }

    // 0-65535, on the current device's speaker line, and on its wave input and microphone.
    void SetSpeakerVolume(uint16_t value);
    void SetMicVolume(uint16_t value);

    // The set-up screen's speaker test: the file repeats on the current device until stopped.
    void PlayTestSound(const std::string& path);
    void StopTestSound();

private:
    struct Device {
        int index = 0;
        std::string name;
        std::string trimmed_name;
        bool speakers = false;
        bool wave_input = false;
    };

    std::vector<std::string> NamesWith(bool Device::*line) const;
    // The index of the device's first destination line of that name; -1 when none.
    int FindDestination(const platform::MixerDeviceInfo& info, const char* name) const;
    bool CurrentDeviceValid() const;

    platform::AudioDevices& devices_;
    platform::Registry& registry_;
    std::vector<Device> list_;
    int current_device_ = kNoDevice;
    bool test_sound_playing_ = false;
};

}  // namespace torvex
