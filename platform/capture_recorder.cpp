#include "platform/capture_recorder.h"

#include <cstring>
#include <utility>
#include <vector>

namespace torvex::platform {

namespace {

// A tenth of a second per block.
constexpr int kBlockSamples = AudioBackend::kRecordRate / 10;
constexpr int kQueuedBlocks = 4;

}  // namespace

bool CaptureRecorder::Start(int input_device, AudioBackend::RecordProc proc) {
    Stop();
    std::shared_ptr<CaptureStream> capture =
        devices_.OpenCapture(input_device, AudioBackend::kRecordRate, kBlockSamples, kQueuedBlocks);
    if (!capture) {
        return false;
    }
    std::lock_guard lock(lock_);
    capture_ = capture;
    thread_ = std::thread([capture, proc = std::move(proc)] {
        std::vector<int16_t> mono(kBlockSamples);
        std::vector<int16_t> stereo(mono.size() * 2);
        while (capture->Read(mono)) {
            for (std::size_t i = 0; i < mono.size(); ++i) {
                stereo[2 * i] = mono[i];
                stereo[2 * i + 1] = mono[i];
            }
            const std::span<const uint8_t> block(reinterpret_cast<const uint8_t*>(stereo.data()),
                                                 stereo.size() * sizeof(int16_t));
            if (!proc(block)) {
                break;
            }
        }
    });
    return true;
}

void CaptureRecorder::Stop() {
    std::lock_guard lock(lock_);
    if (capture_) {
        capture_->Stop();
    }
    if (thread_.joinable()) {
        // The procedure itself may end the recording; its own thread cannot wait for itself.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    capture_.reset();
}

}  // namespace torvex::platform
