/*
 * Finds the user's speaker and microphone among the sound devices by their stored names, sets
 * their mixer volumes and plays a test sound. Load drives the whole path: it reads the stored
 * choice from the registry, lists the devices, selects each one by name and applies its volume.
 * Selecting a device sets current_device_, which the volume setters and the test sound then act
 * on, so a selection must come before them. Mixer lines are recognised by the type names in the
 * tables below.
 */
#include "calls/audio_device_settings.h"

#include <algorithm>
#include <optional>

#include "calls/voice_engine_adapter.h"
#include "foundation/reg_value.h"
#include "foundation/text_helpers.h"

namespace torvex {
namespace {

// The position in the table is the component type itself, so the order must not change. The names
// also serve as search keys: "Speakers" is type 4 and "Wave Input" type 7.
constexpr const char* kDestinationNames[] = {
    "Undefined",  "Digital",   "Line Level", "Monitor",           "Speakers",
    "Headphones", "Telephone", "Wave Input", "Voice Recognition",
};
// Source types start at 4096, and the position is the type less that base: 4099 gives index 3,
// "Microphone".
constexpr const char* kSourceNames[] = {
    "Undefined", "Digital",    "Line Level", "Microphone", "Synthesizer", "CD Audio",
    "Telephone", "PC Speaker", "Wave Out",   "Auxiliary",  "Analog",
};
constexpr uint32_t kFirstSourceType = 4096;

constexpr int kDefaultSpeakerMixerVolume = 58981;     // 90 percent
constexpr int kDefaultMicrophoneMixerVolume = 26214;  // 40 percent

// Scales a percentage to the mixer's 0 to 65535, rounding down: 75 gives 49151. Values outside 0
// to 100 are clamped first, so 150 gives 65535 and the result always fits 16 bits.
uint16_t MixerValue(int percent) {
    return static_cast<uint16_t>(std::clamp(percent, 0, 100) * 65535 / 100);
}

}  // namespace

std::string MixerComponentTypeName(uint32_t component_type, bool source_line) {
    if (source_line) {
        // The lower bound is tested first because the subtraction is unsigned and would wrap for a
        // smaller type. The last known type is 4106, "Analog"; 4107 falls through to the unknown
        // name.
        if (component_type >= kFirstSourceType &&
            component_type - kFirstSourceType < std::size(kSourceNames)) {
            return kSourceNames[component_type - kFirstSourceType];
        }
    } else if (component_type < std::size(kDestinationNames)) {
        return kDestinationNames[component_type];
    }
    return "UNKNOWN TYPE!!!";
}

AudioDeviceSettings::AudioDeviceSettings(platform::AudioDevices& devices,
                                         platform::Registry& registry, bool /*list_video*/)
    : devices_(devices), registry_(registry) {}

AudioDeviceSettings::~AudioDeviceSettings() {
    StopTestSound();
}

void AudioDeviceSettings::Load(const std::string& key, AudioDeviceChoice& choice,
                               bool apply_speaker, bool apply_microphone) {
    // Only the indexes and found flags are reset. Names and volumes keep what the caller put in
    // whenever the registry has no value, so the caller's contents act as defaults.
    choice.speaker_index = -1;
    choice.microphone_index = -1;
    choice.speaker_found = false;
    choice.microphone_found = false;

    RegValue speaker(key + "\\Spkr", registry_);
    if (speaker.Exists()) {
        choice.speaker_name = speaker.ReadString();
    }
    RegValue microphone(key + "\\Mic", registry_);
    if (microphone.Exists()) {
        choice.microphone_name = microphone.ReadString();
    }
    RegValue speaker_volume(key + "\\SV", registry_);
    if (speaker_volume.Exists()) {
        choice.speaker_volume = LeadingNumber(speaker_volume.ReadString());
    }
    RegValue microphone_volume(key + "\\MV", registry_);
    if (microphone_volume.Exists()) {
        choice.microphone_volume = LeadingNumber(microphone_volume.ReadString());
    }

    // With no devices the stored names and volumes are still filled in, but nothing is marked
    // found and no volume is set.
    if (!EnumerateDevices()) {
        return;
    }
    if (SelectDevice(choice.speaker_name)) {
        choice.speaker_found = true;
        choice.speaker_index = current_device_;
        if (apply_speaker) {
            // Has to happen before the microphone is selected, since that selection moves
            // current_device_ to another device.
            SetSpeakerVolume(MixerValue(choice.speaker_volume));
        }
    }
    if (SelectDevice(choice.microphone_name)) {
        choice.microphone_found = true;
        choice.microphone_index = current_device_;
        if (apply_microphone) {
            SetMicVolume(MixerValue(choice.microphone_volume));
        }
    }
    // With one device found, the other line of that device gets a usable volume.
    if (!choice.speaker_found && choice.microphone_found && apply_speaker) {
        SetSpeakerVolume(kDefaultSpeakerMixerVolume);
    }
    if (!choice.microphone_found && choice.speaker_found && apply_microphone) {
        SetMicVolume(kDefaultMicrophoneMixerVolume);
    }
}

// Rebuilds the list from nothing. True means the system reports at least one device, not that one
// could be opened, so the list can still be empty.
bool AudioDeviceSettings::EnumerateDevices() {
    list_.clear();
    const int count = devices_.DeviceCount();
    if (count <= 0) {
        return false;
    }
    for (int index = 0; index < count; ++index) {
        std::optional<platform::MixerDeviceInfo> info = devices_.OpenDevice(index);
        if (!info) {
            // A device that does not open is left out, so list positions and device indexes can
            // differ: if device 1 of 3 fails, positions 0 and 1 hold indexes 0 and 2. That is why
            // each entry stores its index.
            continue;
        }
        Device device{index, info->name, info->name, FindDestination(*info, "Speakers") >= 0,
                      FindDestination(*info, "Wave Input") >= 0};
        Trim(device.trimmed_name, " \t\r");
        list_.push_back(std::move(device));
    }
    return true;
}

// Compares without regard to case against the trimmed names, and the first of several equal names
// wins. When nothing matches, current_device_ keeps its earlier value, which Load relies on to
// reach the one device it did find.
bool AudioDeviceSettings::SelectDevice(const std::string& name) {
    const std::string wanted = ToUpper(name);
    for (size_t position = 0; position < list_.size(); ++position) {
        if (ToUpper(list_[position].trimmed_name) == wanted) {
            current_device_ = list_[position].index;
            return true;
        }
    }
    return false;
}

void AudioDeviceSettings::GetFirstDeviceName(std::string& name) const {
    name = list_.empty() ? "No Device" : list_.front().trimmed_name;
}

// The member pointer picks which flag to test, so speakers and microphones share one loop; the
// names keep the order of the list.
std::vector<std::string> AudioDeviceSettings::NamesWith(bool Device::*line) const {
    std::vector<std::string> names;
    for (const Device& device : list_) {
        if (device.*line) {
            names.push_back(device.trimmed_name);
        }
    }
    return names;
}

std::vector<std::string> AudioDeviceSettings::SpeakerNames() const {
    return NamesWith(&Device::speakers);
}

std::vector<std::string> AudioDeviceSettings::MicrophoneNames() const {
    return NamesWith(&Device::wave_input);
}

bool AudioDeviceSettings::CurrentDeviceValid() const {
    // The count is asked anew, because devices may have been removed since the selection.
    return current_device_ != kNoDevice && current_device_ < devices_.DeviceCount();
}

// Returns the position of the first destination line whose type has that name, or -1. The
// comparison is of string contents, so the name must be spelled exactly as in the table.
int AudioDeviceSettings::FindDestination(const platform::MixerDeviceInfo& info,
                                         const char* name) const {
    for (size_t line = 0; line < info.destinations.size(); ++line) {
        if (MixerComponentTypeName(info.destinations[line].component_type, false) == name) {
            return static_cast<int>(line);
        }
    }
    return -1;
}

void AudioDeviceSettings::SetSpeakerVolume(uint16_t value) {
    if (!CurrentDeviceValid()) {
        return;
    }
    const int device = current_device_;
    // The device is opened again to get its present lines; if it does not open or has no speaker
    // line, the volume is left alone.
    const std::optional<platform::MixerDeviceInfo> info = devices_.OpenDevice(device);
    if (!info) {
        return;
    }
    const int speakers = FindDestination(*info, "Speakers");
    if (speakers >= 0) {
        devices_.SetLineVolume(device, speakers, -1, value);
    }
}

void AudioDeviceSettings::SetMicVolume(uint16_t value) {
    if (!CurrentDeviceValid()) {
        return;
    }
    const int device = current_device_;
    const std::optional<platform::MixerDeviceInfo> info = devices_.OpenDevice(device);
    if (!info) {
        return;
    }
    const int wave_input = FindDestination(*info, "Wave Input");
    if (wave_input < 0) {
        return;
    }
    // The level is set with source -1, naming no single source, and then on every microphone
    // source feeding the same line, so that both carry the same value.
    devices_.SetLineVolume(device, wave_input, -1, value);
    const std::vector<platform::MixerLine>& sources =
        info->destinations[static_cast<size_t>(wave_input)].sources;
    for (size_t source = 0; source < sources.size(); ++source) {
        if (MixerComponentTypeName(sources[source].component_type, true) == "Microphone") {
            devices_.SetLineVolume(device, wave_input, static_cast<int>(source), value);
        }
    }
}

void AudioDeviceSettings::PlayTestSound(const std::string& path) {
    // Ends an earlier test sound first, so that this object has at most one playing.
    StopTestSound();
    const int device = CurrentDeviceValid() ? current_device_ : -1;
    // Without a valid selection, -1 is passed instead of a device index. The flag records whether
    // playing began, so StopTestSound does nothing after a failed start.
    test_sound_playing_ = devices_.PlayTestSound(device, path);
}

void AudioDeviceSettings::StopTestSound() {
    if (test_sound_playing_) {
        devices_.StopTestSound();
        test_sound_playing_ = false;
    }
}

}  // namespace torvex
