#include "calls/wave_in_recorder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "platform/log.h"

namespace torvex {
namespace {

// Raised above the other threads of the process so that the device never runs dry; without the
// right to do so the thread keeps the normal priority.
constexpr int kCaptureNice = -10;

}  // namespace

WaveInRecorder::WaveInRecorder(platform::AudioDevices& devices, size_t samples_per_buffer)
    : devices_(devices), samples_per_buffer_(samples_per_buffer) {}

WaveInRecorder::~WaveInRecorder() {
    Close();
}

bool WaveInRecorder::Open(int device) {
    if (opened_) {
        return true;
    }
    if (samples_per_buffer_ == 0) {
        return false;
    }
    stream_ = devices_.OpenCapture(device, kRate, static_cast<int>(samples_per_buffer_), kBuffers);
    if (!stream_) {
        return false;
    }
    buffers_.assign(kBuffers, std::vector<int16_t>(samples_per_buffer_));
    device_ = device;
    opened_ = true;
    return true;
}

void WaveInRecorder::Start() {
    if (!opened_ || running_) {
        return;
    }
    if (!stream_) {
        stream_ =
            devices_.OpenCapture(device_, kRate, static_cast<int>(samples_per_buffer_), kBuffers);
        if (!stream_) {
            return;
        }
    }
    running_ = true;
    thread_ = std::thread([this] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kCaptureNice);
        try {
            Capture();
        } catch (const std::exception& error) {
            LogLine(std::string("microphone capture ended: ") + error.what());
        }
    });
}

void WaveInRecorder::Capture() {
    size_t next = 0;
    while (running_) {
        std::vector<int16_t>& buffer = buffers_[next];
        if (!stream_->Read(buffer)) {
            break;
        }
        if (running_ && callback_) {
            callback_(buffer);
        }
        next = (next + 1) % buffers_.size();
    }
}

void WaveInRecorder::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    running_ = false;
    stream_->Stop();
    thread_.join();
    stream_.reset();
}

void WaveInRecorder::Close() {
    Stop();
    stream_.reset();
    buffers_.clear();
    opened_ = false;
}

}  // namespace torvex
