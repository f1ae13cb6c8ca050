#pragma once

#include <string>

#include "platform/null_sound_device.h"

struct pa_simple;

namespace torvex::platform {

// A voice engine's microphone and speaker on a PulseAudio server: one recording stream that
// sets the pace, and one playback stream kept short for low delay. Without capture the pace
// comes from the monotonic clock.
class PulseSoundDevice : public NullSoundDevice {
public:
    // Empty names choose the server's default sink and source.
    PulseSoundDevice(std::string server, std::string source, std::string sink);
    ~PulseSoundDevice() override;

    bool Start(int rate, int frame_samples, bool capture) override;
    void Stop() override;
    bool Capture(std::span<int16_t> frame) override;
    bool Play(std::span<const int16_t> frame) override;

private:
    std::string server_;
    std::string source_;
    std::string sink_;
    pa_simple* record_ = nullptr;
    pa_simple* playback_ = nullptr;
};

}  // namespace torvex::platform
