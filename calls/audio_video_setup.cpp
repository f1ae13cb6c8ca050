#include "calls/audio_video_setup.h"

#include <algorithm>
#include <utility>

#include "calls/mic_level.h"
#include "calls/voice_engine_adapter.h"
#include "foundation/reg_value.h"
#include "foundation/settings.h"

namespace torvex {
namespace {

constexpr int32_t kDefaultSpeakerVolume = 50;
constexpr int32_t kDefaultMicVolume = 40;
constexpr size_t kSamplesPerBuffer = 1024;

std::string ValuePath(const char* name) {
    return std::string(kRegistryRoot) + "\\" + name;
}

// The saved text, or nothing when the value is missing.
void ReadSaved(platform::Registry& settings, const char* name, std::string& out) {
    RegValue value(ValuePath(name), settings);
    if (value.Exists()) {
        out = value.ReadString();
    }
}

// A saved volume that is missing, 0 or not a number is the default; one from a file that is out
// of range is held within 0 to 100.
int32_t SavedVolume(platform::Registry& settings, const char* name, int32_t fallback) {
    std::string text;
    ReadSaved(settings, name, text);
    const int32_t volume = LeadingNumber(text);
    return volume == 0 ? fallback : std::clamp(volume, 0, 100);
}

int32_t CellVolume(int32_t cell) {
    return (std::clamp(cell, 0, 9) + 1) * 10;
}

std::string FirstOr(const std::vector<std::string>& names, const char* fallback) {
    return names.empty() ? std::string(fallback) : names.front();
}

std::string Stored(const std::string& name) {
    return name == kNoDeviceName ? std::string() : name;
}

}  // namespace

std::vector<std::string> CameraNames(const std::vector<platform::VideoDevice>& devices) {
    std::vector<std::string> names;
    for (const platform::VideoDevice& device : devices) {
        if (!device.stand_in) {
            names.push_back(device.name);
        }
    }
    return names;
}

AudioVideoSetup::AudioVideoSetup(platform::AudioDevices* devices, platform::Registry& settings,
                                 std::vector<std::string> webcams, std::string test_sound)
    : devices_(devices),
      settings_(settings),
      webcams_(std::move(webcams)),
      test_sound_(std::move(test_sound)) {
    if (devices_ != nullptr) {
        device_settings_ = std::make_unique<AudioDeviceSettings>(*devices_, settings_, true);
        device_settings_->EnumerateDevices();
    }
    Load();
}

AudioVideoSetup::~AudioVideoSetup() {
    StopTests();
}

void AudioVideoSetup::Load() {
    ReadSaved(settings_, "Spkr", choice_.speaker_name);
    ReadSaved(settings_, "Mic", choice_.mic_name);
    ReadSaved(settings_, "Cam", choice_.cam_name);
    choice_.speaker_volume = SavedVolume(settings_, "SV", kDefaultSpeakerVolume);
    choice_.mic_volume = SavedVolume(settings_, "MV", kDefaultMicVolume);
    if (choice_.speaker_name.empty()) {
        choice_.speaker_name = FirstOr(SpeakerNames(), kNoDeviceName);
    }
    if (choice_.mic_name.empty()) {
        choice_.mic_name = FirstOr(MicrophoneNames(), kNoDeviceName);
    }
    // A saved camera that is not plugged in now stays chosen while there is any camera.
    if (webcams_.empty()) {
        choice_.cam_name = kNoDeviceName;
    } else if (choice_.cam_name.empty()) {
        choice_.cam_name = webcams_.front();
    }
}

std::vector<std::string> AudioVideoSetup::SpeakerNames() const {
    return device_settings_ ? device_settings_->SpeakerNames() : std::vector<std::string>();
}

std::vector<std::string> AudioVideoSetup::MicrophoneNames() const {
    return device_settings_ ? device_settings_->MicrophoneNames() : std::vector<std::string>();
}

bool AudioVideoSetup::Select(const std::string& name) {
    return device_settings_ && name != kNoDeviceName && device_settings_->SelectDevice(name);
}

void AudioVideoSetup::SetSpeakerCell(int32_t cell) {
    choice_.speaker_volume = CellVolume(cell);
    if (devices_ != nullptr) {
        devices_->SetTestSoundVolume(choice_.speaker_volume);
    }
}

void AudioVideoSetup::SetMicCell(int32_t cell) {
    choice_.mic_volume = CellVolume(cell);
    mic_test_volume_->store(choice_.mic_volume);
}

bool AudioVideoSetup::PlayTestSound() {
    StopTestSound();
    if (!Select(choice_.speaker_name)) {
        return false;
    }
    devices_->SetTestSoundVolume(choice_.speaker_volume);
    device_settings_->PlayTestSound(test_sound_);
    return true;
}

void AudioVideoSetup::StopTestSound() {
    if (device_settings_) {
        device_settings_->StopTestSound();
    }
}

bool AudioVideoSetup::StartMicTest(LevelCallback on_level) {
    StopTestSound();
    // A running test ends before its capture is replaced: the callback never outlives it.
    StopMicTest();
    if (!Select(choice_.mic_name)) {
        return false;
    }
    auto recorder = std::make_unique<WaveInRecorder>(*devices_, kSamplesPerBuffer);
    if (!recorder->Open(device_settings_->CurrentDevice())) {
        return false;
    }
    mic_test_volume_->store(choice_.mic_volume);
    recorder->SetDataCallback([on_level = std::move(on_level), volume = mic_test_volume_,
                               heard = std::vector<int16_t>()](
                                  std::span<const int16_t> samples) mutable {
        // What the microphone gives, at the program's own volume, as calls will send it.
        const int32_t percent = volume->load();
        heard.assign(samples.begin(), samples.end());
        for (int16_t& sample : heard) {
            sample = static_cast<int16_t>(sample * percent / 100);
        }
        on_level(MicLevelCells(heard));
    });
    recorder->Start();
    recorder_ = std::move(recorder);
    return true;
}

void AudioVideoSetup::StopMicTest() {
    if (recorder_) {
        recorder_->Stop();
        recorder_.reset();
    }
}

void AudioVideoSetup::StopTests() {
    StopTestSound();
    StopMicTest();
}

void AudioVideoSetup::Save() {
    const std::pair<const char*, std::string> values[] = {
        {"Spkr", Stored(choice_.speaker_name)},     {"Mic", Stored(choice_.mic_name)},
        {"Cam", Stored(choice_.cam_name)},          {"SV", std::to_string(choice_.speaker_volume)},
        {"MV", std::to_string(choice_.mic_volume)},
    };
    for (const auto& [name, text] : values) {
        RegValue(ValuePath(name), settings_).WriteText(text);
    }
}

}  // namespace torvex
