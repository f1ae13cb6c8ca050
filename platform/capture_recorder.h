#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio_backend.h"
#include "platform/audio_devices.h"

namespace torvex::platform {

// The audio backends' recorder: captures the microphone through the audio devices and hands it on
// as 16-bit stereo blocks at AudioBackend::kRecordRate from a thread of its own.
class CaptureRecorder {
public:
    explicit CaptureRecorder(AudioDevices& devices) : devices_(devices) {}
    ~CaptureRecorder() { Stop(); }

    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Ends a recording that runs, then starts one. False when the input cannot be opened.
    bool Start(int input_device, AudioBackend::RecordProc proc);
    // Returns once the thread has ended; the procedure is not called after that.
    void Stop();

private:
    AudioDevices& devices_;
    std::mutex lock_;
    std::shared_ptr<CaptureStream> capture_;
    std::thread thread_;
};

}  // namespace torvex::platform
