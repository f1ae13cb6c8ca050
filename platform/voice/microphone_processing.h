#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/voice/speex_dsp.h"

namespace torvex::platform {

// The engine's microphone processing (see AudioProcessor) at the rate the calls send at. While
// every call sends through a narrowband codec, nothing above 4 kHz of the microphone reaches a
// peer, so the microphone is taken down to 8 kHz, with what was played unless it comes at 8 kHz
// already, and processed there: half the samples, and less than half the canceller's work.
// Otherwise the processing runs at the engine's rate. Each rate keeps its own processor, so a
// call that changes between them finds its room as it was learnt there.
class MicrophoneProcessing {
public:
    static constexpr int kNarrowRate = 8000;

    // engine_rate, frame_samples: the frames Process takes.
    MicrophoneProcessing(int engine_rate, int frame_samples);

    void SetEchoCancellation(bool on);
    void SetNoiseSuppression(bool on);
    void SetNoiseLevel(int db);
    void SetGainControl(bool on);
    void SetVoiceDetection(bool on);

    // Processes one frame of the microphone against the frame played meanwhile. With narrow,
    // the processed microphone is the frame at kNarrowRate; otherwise mic itself, in place.
    // Played comes at the engine's rate, or with narrow at kNarrowRate too: the sound as it was
    // decoded, before it was brought up to the engine's rate to be played, is taken as it is
    // instead of being taken down again. Its echo then reaches the microphone a few milliseconds
    // later, through both resamplers, which the canceller's filter takes up within its tail.
    // Voice: false when voice detection is on and found none.
    struct Processed {
        std::span<int16_t> mic;
        bool voice = true;
    };
    Processed Process(std::span<int16_t> mic, std::span<const int16_t> played, bool narrow);

private:
    AudioProcessor wide_;
    AudioProcessor narrow_;
    Resampler mic_down_;
    Resampler played_down_;
    std::vector<int16_t> narrow_mic_;
    std::vector<int16_t> narrow_played_;
};

}  // namespace torvex::platform
