#pragma once

#include <memory>
#include <string>

#include "platform/headless/scripted_audio_devices.h"
#include "platform/sound_system.h"

namespace torvex::platform {

// The display-free program's sound: no mixer devices, and voice engines that carry calls over
// the network with a silent microphone and a speaker that drops what it plays.
class HeadlessSoundSystem : public SoundSystem {
public:
    // sound_folder: where the engine finds the hold music.
    explicit HeadlessSoundSystem(std::string sound_folder)
        : sound_folder_(std::move(sound_folder)) {}

    AudioDevices& Devices() override { return devices_; }
    std::unique_ptr<VoiceEngine> MakeVoiceEngine() override;

private:
    std::string sound_folder_;
    ScriptedAudioDevices devices_;
};

}  // namespace torvex::platform
