#include "platform/desktop/pulse_sound_device.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/log.h"

namespace torvex::platform {
namespace {

// Playback keeps three frames queued: enough against scheduling hiccups, little delay.
constexpr uint32_t kPlaybackFrames = 3;

pa_simple* OpenStream(const std::string& server, pa_stream_direction_t direction,
                      const std::string& device, const char* name, int rate, int frame_samples) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 1};
    const uint32_t frame_bytes = static_cast<uint32_t>(frame_samples * 2);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = frame_bytes;
    attributes.tlength = frame_bytes * kPlaybackFrames;
    attributes.prebuf = frame_bytes;
    attributes.minreq = frame_bytes;
    int error = 0;
    pa_simple* stream = pa_simple_new(server.empty() ? nullptr : server.c_str(), "torvex",
                                      direction, device.empty() ? nullptr : device.c_str(), name,
                                      &spec, nullptr, &attributes, &error);
    if (!stream) {
        LogLine(std::string("sound device: ") + pa_strerror(error));
    }
    return stream;
}

}  // namespace

PulseSoundDevice::PulseSoundDevice(std::string server, std::string source, std::string sink)
    : server_(std::move(server)), source_(std::move(source)), sink_(std::move(sink)) {}

PulseSoundDevice::~PulseSoundDevice() {
    Stop();
}

bool PulseSoundDevice::Start(int rate, int frame_samples, bool capture) {
    Stop();
    if (!NullSoundDevice::Start(rate, frame_samples, capture)) {
        return false;
    }
    playback_ = OpenStream(server_, PA_STREAM_PLAYBACK, sink_, "call", rate, frame_samples);
    if (capture) {
        record_ = OpenStream(server_, PA_STREAM_RECORD, source_, "call", rate, frame_samples);
    }
    if (!playback_ || (capture && !record_)) {
        Stop();
        return false;
    }
    return true;
}

void PulseSoundDevice::Stop() {
    if (record_) {
        pa_simple_free(record_);
        record_ = nullptr;
    }
    if (playback_) {
        int error = 0;
        pa_simple_drain(playback_, &error);
        pa_simple_free(playback_);
        playback_ = nullptr;
    }
}

bool PulseSoundDevice::Capture(std::span<int16_t> frame) {
    if (!record_) {
        return NullSoundDevice::Capture(frame);
    }
    int error = 0;
    return pa_simple_read(record_, frame.data(), frame.size_bytes(), &error) == 0;
}

bool PulseSoundDevice::Play(std::span<const int16_t> frame) {
    int error = 0;
    return playback_ && pa_simple_write(playback_, frame.data(), frame.size_bytes(), &error) == 0;
}

}  // namespace torvex::platform
