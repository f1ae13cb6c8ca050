#pragma once

#include <memory>

#include "platform/audio_backend.h"
#include "platform/audio_devices.h"
#include "platform/voice_engine.h"

namespace torvex::platform {

// The sound side of a platform, chosen once when the program starts: the devices and mixer,
// voice engines that play and capture through them, and the audio player's backend.
class SoundSystem {
public:
    virtual ~SoundSystem() = default;

    virtual AudioDevices& Devices() = 0;
    virtual std::unique_ptr<VoiceEngine> MakeVoiceEngine() = 0;
    // The backend of the player of sounds outside of calls; null when the platform has none.
    virtual std::unique_ptr<AudioBackend> MakeAudioBackend() { return nullptr; }
};

}  // namespace torvex::platform
