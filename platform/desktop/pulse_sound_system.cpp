#include "platform/desktop/pulse_sound_system.h"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

#include "platform/desktop/desktop_toolkit.h"
#include "platform/desktop/gst_audio_backend.h"
#include "platform/desktop/pulse_sound_device.h"
#include "platform/voice/rtp_voice_engine.h"

namespace torvex::platform {
namespace {

// The nice value of the lowest priority.
constexpr int kLowestPriority = 19;

// GStreamer's start: on a first start it scans every plug-in for its registry, with a scanner
// process of its own that this thread starts. At the lowest priority, thread and scanner take
// only the processor time that the first window's start leaves. It waits for the toolkit's own
// start, which it may not run beside; without a toolkit GStreamer starts when first used.
void StartMediaInTheBackground(const std::stop_token& stop) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestPriority);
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
