#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "platform/audio_devices.h"

namespace torvex {

// Captures the microphone for the audio set-up's test: 16 buffers of 16-bit mono samples at
// 11025 Hz, handed one by one to the data callback on a capture thread of raised priority.
// Constructed -> opened -> running -> stopped -> closed; the destructor stops and closes.
class WaveInRecorder {
public:
    static constexpr int kRate = 11025;
    static constexpr int kBuffers = 16;

    // Called on the capture thread with each filled buffer; it must not touch windows.
    using DataCallback = std::function<void(std::span<const int16_t> samples)>;

    WaveInRecorder(platform::AudioDevices& devices, size_t samples_per_buffer);
    virtual ~WaveInRecorder();

    WaveInRecorder(const WaveInRecorder&) = delete;
    WaveInRecorder& operator=(const WaveInRecorder&) = delete;

    // Opens the device (-1: the default microphone); nothing when already open. A device that
    // cannot be opened leaves the recorder closed.
    bool Open(int device = -1);
    void SetDataCallback(DataCallback callback) { callback_ = std::move(callback); }
    // Starts capture; nothing unless open and stopped.
    void Start();
    void Stop();
    void Close();

    bool IsOpen() const { return opened_; }
    bool IsRunning() const { return running_; }

private:
    void Capture();

    platform::AudioDevices& devices_;
    size_t samples_per_buffer_;
    int device_ = -1;
    std::vector<std::vector<int16_t>> buffers_;
    std::unique_ptr<platform::CaptureStream> stream_;
    DataCallback callback_;
    std::thread thread_;
    bool opened_ = false;
    std::atomic<bool> running_ = false;
};

}  // namespace torvex
