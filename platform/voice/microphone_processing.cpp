#include "platform/voice/microphone_processing.h"

namespace torvex::platform {

MicrophoneProcessing::MicrophoneProcessing(int engine_rate, int frame_samples)
    : wide_(engine_rate, frame_samples),
      narrow_(kNarrowRate, frame_samples * kNarrowRate / engine_rate),
      mic_down_(engine_rate, kNarrowRate),
      played_down_(engine_rate, kNarrowRate) {}

void MicrophoneProcessing::SetEchoCancellation(bool on) {
    wide_.SetEchoCancellation(on);
    narrow_.SetEchoCancellation(on);
}

void MicrophoneProcessing::SetNoiseSuppression(bool on) {
    wide_.SetNoiseSuppression(on);
    narrow_.SetNoiseSuppression(on);
}

void MicrophoneProcessing::SetNoiseLevel(int db) {
    wide_.SetNoiseLevel(db);
    narrow_.SetNoiseLevel(db);
}

void MicrophoneProcessing::SetGainControl(bool on) {
    wide_.SetGainControl(on);
    narrow_.SetGainControl(on);
}

void MicrophoneProcessing::SetVoiceDetection(bool on) {
    wide_.SetVoiceDetection(on);
    narrow_.SetVoiceDetection(on);
}

MicrophoneProcessing::Processed MicrophoneProcessing::Process(std::span<int16_t> mic,
                                                              std::span<const int16_t> played,
                                                              bool narrow) {
    if (!narrow) {
        return {mic, wide_.Process(mic, played)};
    }
    mic_down_.Process(mic, narrow_mic_);
    if (played.size() != narrow_mic_.size()) {
        played_down_.Process(played, narrow_played_);
        played = narrow_played_;
    }
    return {narrow_mic_, narrow_.Process(narrow_mic_, played)};
}

}  // namespace torvex::platform
