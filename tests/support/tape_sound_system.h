#pragma once

#include <memory>

#include "platform/headless/file_sound_device.h"
#include "platform/headless/scripted_audio_devices.h"
#include "platform/sound_system.h"

namespace torvex::test {

// Sound devices over one tape: the microphone plays what the test puts on it, and what the
// speaker plays is kept. The voice engines it makes carry calls for real.
class TapeSoundSystem : public platform::SoundSystem {
public:
    platform::AudioDevices& Devices() override { return devices_; }
    std::unique_ptr<platform::VoiceEngine> MakeVoiceEngine() override;

    std::shared_ptr<platform::SoundTape> tape = std::make_shared<platform::SoundTape>();

private:
    platform::ScriptedAudioDevices devices_;
};

}  // namespace torvex::test
