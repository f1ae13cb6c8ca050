#include "platform/desktop/pulse_sound_system.h"

#include <utility>

#include "platform/desktop/desktop_toolkit.h"
#include "platform/desktop/gst_audio_backend.h"
#include "platform/desktop/pulse_sound_device.h"
#include "platform/voice/rtp_voice_engine.h"

namespace torvex::platform {
namespace {

// GStreamer's start: on a first start it scans every plug-in for its registry, with a scanner
// process of its own that this thread starts. It waits for the toolkit's own start, which it may
// not run beside; without a toolkit GStreamer starts when first used. It keeps the program's
// priority: the sign-in's sound player waits for this start, and at a lower priority a busy
// machine starved the scan for minutes, with the sign-in waiting behind it and a user unable to
// raise the priority again.
void StartMediaInTheBackground(const std::stop_token& stop) {
    if (AwaitDesktopToolkit(stop)) {
        InitGstreamer();
    }
}

}  // namespace

PulseSoundSystem::PulseSoundSystem(std::string server, std::string sound_folder)
    : devices_(std::move(server)),
      sound_folder_(std::move(sound_folder)),
      media_start_(&StartMediaInTheBackground) {}

// The start's thread is told to stop and joined as the member goes.
PulseSoundSystem::~PulseSoundSystem() = default;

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
