#include "platform/null_sound_device.h"

#include <algorithm>
#include <thread>

namespace torvex::platform {
namespace {

constexpr int kMaxLagFrames = 5;

}  // namespace

bool NullSoundDevice::Start(int rate, int frame_samples, bool /*capture*/) {
    if (rate <= 0 || frame_samples <= 0) {
        return false;
    }
    frame_length_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frame_samples) / rate));
    next_frame_ = std::chrono::steady_clock::now();
    return true;
}

void NullSoundDevice::WaitForNextFrame() {
    next_frame_ += frame_length_;
    const auto now = std::chrono::steady_clock::now();
    if (now - next_frame_ > kMaxLagFrames * frame_length_) {
        next_frame_ = now;
    }
    std::this_thread::sleep_until(next_frame_);
}

bool NullSoundDevice::Capture(std::span<int16_t> frame) {
    WaitForNextFrame();
    std::fill(frame.begin(), frame.end(), 0);
    return true;
}

}  // namespace torvex::platform
