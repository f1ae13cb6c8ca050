#include "platform/desktop/pulse_sound_system.h"

#include <utility>

#include "platform/desktop/gst_audio_backend.h"
#include "platform/desktop/pulse_sound_device.h"
#include "platform/voice/rtp_voice_engine.h"

namespace torvex::platform {

PulseSoundSystem::PulseSoundSystem(std::string server, std::string sound_folder)
    : devices_(std::move(server)),
      sound_folder_(std::move(sound_folder)),
      media_start_([] { InitGstreamer(); }) {}

PulseSoundSystem::~PulseSoundSystem() {
    media_start_.join();
}

std::unique_ptr<VoiceEngine> PulseSoundSystem::MakeVoiceEngine() {
    RtpVoiceEngine::Options options;
    options.devices = [this](int wave_in, int wave_out) {
        return std::make_unique<PulseSoundDevice>(devices_.Server(), devices_.SourceName(wave_in),
                                                  devices_.SinkName(wave_out));
    };
    options.sound_folder = sound_folder_;
    return std::make_unique<RtpVoiceEngine>(std::move(options));
}

std::unique_ptr<AudioBackend> PulseSoundSystem::MakeAudioBackend() {
    return std::make_unique<GstAudioBackend>(devices_.Server(), devices_);
}

}  // namespace torvex::platform
