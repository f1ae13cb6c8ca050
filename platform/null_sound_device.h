#pragma once

#include <chrono>

#include "platform/sound_device.h"

namespace torvex::platform {

// A device without sound: captures silence and drops what it is given, paced by the monotonic
// clock so that frames come at the rate real devices deliver them.
class NullSoundDevice : public SoundDevice {
public:
    bool Start(int rate, int frame_samples, bool capture) override;
    void Stop() override {}
    bool Capture(std::span<int16_t> frame) override;
    bool Play(std::span<const int16_t> /*frame*/) override { return true; }

protected:
    // Sleeps until the next frame is due; a caller that fell far behind is let off the frames
    // it missed rather than hurried through them.
    void WaitForNextFrame();

private:
    std::chrono::steady_clock::duration frame_length_{};
    std::chrono::steady_clock::time_point next_frame_{};
};

}  // namespace torvex::platform
