#include "platform/headless/headless_sound_system.h"

#include "platform/headless/file_audio_backend.h"
#include "platform/null_sound_device.h"
#include "platform/voice/rtp_voice_engine.h"

namespace torvex::platform {

std::unique_ptr<VoiceEngine> HeadlessSoundSystem::MakeVoiceEngine() {
    RtpVoiceEngine::Options options;
    options.devices = [](int, int) { return std::make_unique<NullSoundDevice>(); };
    options.sound_folder = sound_folder_;
    return std::make_unique<RtpVoiceEngine>(std::move(options));
}

std::unique_ptr<AudioBackend> HeadlessSoundSystem::MakeAudioBackend() {
    return std::make_unique<FileAudioBackend>(devices_, sink_folder_);
}

}  // namespace torvex::platform
