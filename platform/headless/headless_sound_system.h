#pragma once

#include <memory>
#include <string>

#include "platform/headless/scripted_audio_devices.h"
#include "platform/sound_system.h"

namespace torvex::platform {

// The display-free program's sound: no mixer devices, and voice engines that carry calls over
// the network with a silent microphone and a speaker that drops what it plays; an audio
// backend that writes what it plays to files.
class HeadlessSoundSystem : public SoundSystem {
public:
    // sound_folder: where the engine finds the hold music; sink_folder: where the audio backend
    // writes what it plays (empty: nowhere).
    explicit HeadlessSoundSystem(std::string sound_folder, std::string sink_folder = {})
        : sound_folder_(std::move(sound_folder)), sink_folder_(std::move(sink_folder)) {}

    AudioDevices& Devices() override { return devices_; }
    std::unique_ptr<VoiceEngine> MakeVoiceEngine() override;
    std::unique_ptr<AudioBackend> MakeAudioBackend() override;

private:
    std::string sound_folder_;
    std::string sink_folder_;
    ScriptedAudioDevices devices_;
};

}  // namespace torvex::platform
