#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio_devices.h"
#include "platform/audio_player.h"

namespace torvex::platform {

// The players' recorder: captures the microphone through the audio devices and hands it on as
// 16-bit stereo blocks at AudioPlayer::kRecordRate from a thread of its own.
class CaptureRecorder {
public:
    explicit CaptureRecorder(AudioDevices& devices) : devices_(devices) {}
    ~CaptureRecorder() { Stop(); }

    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Ends a recording that runs, then starts one. False when the input cannot be opened.
    bool Start(int input_device, AudioPlayer::RecordProc proc);
    // Returns once the thread has ended; the procedure is not called after that.
    void Stop();

private:
    AudioDevices& devices_;
    std::mutex lock_;
    std::shared_ptr<CaptureStream> capture_;
    std::thread thread_;
};

}  // namespace torvex::platform
