#pragma once

#include <memory>

#include "platform/audio_devices.h"
#include "platform/voice_engine.h"

namespace torvex::platform {

// The sound side of a platform, chosen once when the program starts: the devices and mixer, and
// voice engines that play and capture through them.
class SoundSystem {
public:
    virtual ~SoundSystem() = default;

    virtual AudioDevices& Devices() = 0;
    virtual std::unique_ptr<VoiceEngine> MakeVoiceEngine() = 0;
};

}  // namespace torvex::platform
