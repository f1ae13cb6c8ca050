#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/null_sound_device.h"

namespace torvex::platform {

// What a file device captures and what it played, shared by the devices an engine makes and
// whoever watches them. Any thread.
class SoundTape {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The microphone's samples; silence after the end unless looped.
    void SetInput(std::vector<int16_t> samples, bool loop);
    // Reads the input from a WAV file, as one channel at `rate`; false when it cannot be read.
    bool LoadInput(const std::string& path, int rate, bool loop);

    // Everything played so far.
    std::vector<int16_t> Played() const;
    // When each frame was taken from the input, and when each frame was played.
    std::vector<TimePoint> CaptureTimes() const;
    std::vector<TimePoint> PlayTimes() const;
    // Waits until at least `samples` samples have been played or the timeout passed; true when
    // they have.
    bool WaitForPlayed(size_t samples, std::chrono::milliseconds timeout) const;
    // Writes what was played as a mono WAV file at `rate`.
    bool SavePlayed(const std::string& path, int rate) const;

    void Capture(std::span<int16_t> frame);
    void Play(std::span<const int16_t> frame);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable played_more_;
    std::vector<int16_t> input_;
    size_t position_ = 0;
    bool loop_ = false;
    std::vector<int16_t> played_;
    std::vector<TimePoint> capture_times_;
    std::vector<TimePoint> play_times_;
};

// A sound device over a tape, paced like real sound cards by the monotonic clock.
class FileSoundDevice : public NullSoundDevice {
public:
    explicit FileSoundDevice(std::shared_ptr<SoundTape> tape) : tape_(std::move(tape)) {}

    bool Capture(std::span<int16_t> frame) override;
    bool Play(std::span<const int16_t> frame) override;

private:
    std::shared_ptr<SoundTape> tape_;
};

}  // namespace torvex::platform
