/*
 * Plays the part of a sound card with a tape in memory: captured frames come from its input, and
 * played frames are added to its record. The devices and whoever watches them may be on different
 * threads, so the tape does its work under one mutex and hands out copies.
 */
#include "platform/headless/file_sound_device.h"

#include <algorithm>

#include "platform/wav_file.h"

namespace torvex::platform {

void SoundTape::SetInput(std::vector<int16_t> samples, bool loop) {
    std::lock_guard lock(mutex_);
    input_ = std::move(samples);
    position_ = 0;
    loop_ = loop;
}

bool SoundTape::LoadInput(const std::string& path, int rate, bool loop) {
    const std::optional<WavData> wav = ReadWav(path);
    if (!wav) {
        return false;
    }
    // Converted to the wanted rate before it is stored, since Capture hands out samples without
    // looking at a rate.
    SetInput(ToMono(*wav, rate), loop);
    return true;
}

std::vector<int16_t> SoundTape::Played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

std::vector<SoundTape::TimePoint> SoundTape::CaptureTimes() const {
    std::lock_guard lock(mutex_);
    return capture_times_;
}

std::vector<SoundTape::TimePoint> SoundTape::PlayTimes() const {
    std::lock_guard lock(mutex_);
    return play_times_;
}

bool SoundTape::WaitForPlayed(size_t samples, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The record only grows, so once the count is reached it stays reached.
    return played_more_.wait_for(lock, timeout, [&] { return played_.size() >= samples; });
}

bool SoundTape::SavePlayed(const std::string& path, int rate) const {
    WavWriter writer;
    // Held through the whole write, so a device that plays meanwhile waits.
    std::lock_guard lock(mutex_);
    return writer.Open(path, rate, 1) && writer.Write(played_) && writer.Close();
}

void SoundTape::Capture(std::span<int16_t> frame) {
    std::lock_guard lock(mutex_);
    capture_times_.push_back(std::chrono::steady_clock::now());
    for (int16_t& sample : frame) {
        // Checked for each sample, so an input shorter than the frame repeats within it: 3 samples
        // fill a frame of 8 as 1 2 3 1 2 3 1 2.
        if (position_ >= input_.size() && loop_ && !input_.empty()) {
            position_ = 0;
        }
        sample = position_ < input_.size() ? input_[position_++] : 0;
    }
}

void SoundTape::Play(std::span<const int16_t> frame) {
    {
        std::lock_guard lock(mutex_);
        play_times_.push_back(std::chrono::steady_clock::now());
        played_.insert(played_.end(), frame.begin(), frame.end());
    }
    // Notified after the lock is let go, so a woken waiter can take it at once.
    played_more_.notify_all();
}

bool FileSoundDevice::Capture(std::span<int16_t> frame) {
    // The wait comes first, so the time the tape notes is that of the paced frame.
    WaitForNextFrame();
    tape_->Capture(frame);
    return true;
}

bool FileSoundDevice::Play(std::span<const int16_t> frame) {
    tape_->Play(frame);
    return true;
}

}  // namespace torvex::platform
