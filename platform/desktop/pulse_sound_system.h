#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/desktop/pulse_audio_devices.h"
#include "platform/sound_system.h"

namespace torvex::platform {

// The desktop's sound: PulseAudio's sinks and sources, and voice engines that play and capture
// through them; the audio player's backend on the same server. GStreamer starts on a thread of
// its own as soon as the toolkit has started, so that the audio player of a sign-in finds it
// ready and the first window's start does not wait for it.
class PulseSoundSystem : public SoundSystem {
public:
    // server: empty for the default; sound_folder: where the engine finds the hold music.
    PulseSoundSystem(std::string server, std::string sound_folder);
    ~PulseSoundSystem() override;

    PulseSoundSystem(const PulseSoundSystem&) = delete;
    PulseSoundSystem& operator=(const PulseSoundSystem&) = delete;

    AudioDevices& Devices() override { return devices_; }
    std::unique_ptr<VoiceEngine> MakeVoiceEngine() override;
    std::unique_ptr<AudioBackend> MakeAudioBackend() override;

private:
    PulseAudioDevices devices_;
    std::string sound_folder_;
    std::jthread media_start_;
};

}  // namespace torvex::platform
