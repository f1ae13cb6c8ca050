#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace torvex::platform {

// The voice engine's microphone and speaker: 16-bit mono frames at one rate, captured and
// played in step. The device sets the pace of the engine's media loop. One thread at a time.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;

    // Opens capture (when `capture`) and playout for frames of frame_samples at rate.
    virtual bool Start(int rate, int frame_samples, bool capture) = 0;
    virtual void Stop() = 0;

    // Waits until the next frame is due and fills it with the microphone's samples (silence
    // without capture). False when the device failed.
    virtual bool Capture(std::span<int16_t> frame) = 0;
    // Queues one frame for the speaker.
    virtual bool Play(std::span<const int16_t> frame) = 0;
};

// Makes the device for capture and playout device indexes as the audio devices number them
// (-1: the default device).
using SoundDeviceFactory = std::function<std::unique_ptr<SoundDevice>(int wave_in, int wave_out)>;

}  // namespace torvex::platform
