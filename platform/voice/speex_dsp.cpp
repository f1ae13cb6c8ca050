#include "platform/voice/speex_dsp.h"

#include <speex/speex_echo.h>
#include <speex/speex_jitter.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>

#include "platform/voice/rtp_packet.h"

namespace torvex::platform {
namespace {

constexpr int kResamplerQuality = 3;
// The processing step, and the echo tail the canceller covers: about a third of a small room's
// reverberation.
constexpr int kStepsPerSecond = 100;
constexpr int kEchoTailMs = 100;
// The jitter queue's window, in frames; the packets left unused all window that count as a
// stall's leftover rather than a margin for late packets; and the packets kept once they are cut.
constexpr int kStandingWindow = 50;
constexpr int kMostMargin = 5;
constexpr int kSparePackets = 2;
// The frames read without a packet after which the next packet starts a talk spurt.
constexpr int kSpurtGap = 20;
// The gain control's target at 16 kHz, the library's own. It measures loudness over the
// spectrum's bins, so at half the rate the same voice measures the square root of two louder
// (a tone within both bands exactly so): the target follows the rate, and the voice comes out
// as loud at every rate.
constexpr float kGainTarget = 8000;
constexpr int kGainTargetRate = 16000;

bool DigitalSilence(std::span<const int16_t> samples) {
    return std::all_of(samples.begin(), samples.end(), [](int16_t sample) { return sample == 0; });
}

}  // namespace

Resampler::Resampler(int in_rate, int out_rate) : in_rate_(in_rate), out_rate_(out_rate) {
    if (in_rate != out_rate) {
        int error = 0;
        state_ =
            speex_resampler_init(1, static_cast<spx_uint32_t>(in_rate),
                                 static_cast<spx_uint32_t>(out_rate), kResamplerQuality, &error);
    }
}

Resampler::~Resampler() {
    if (state_) {
        speex_resampler_destroy(state_);
    }
}

void TakeInputAt(std::unique_ptr<Resampler>& resampler, int in_rate) {
    if (resampler->InRate() != in_rate) {
        resampler = std::make_unique<Resampler>(in_rate, resampler->OutRate());
    }
}

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
    const size_t wanted = in.size() * static_cast<size_t>(out_rate_) / in_rate_;
    if (!state_) {
        out.assign(in.begin(), in.end());
        return;
    }
    out.assign(wanted, 0);
    spx_uint32_t in_length = static_cast<spx_uint32_t>(in.size());
    spx_uint32_t out_length = static_cast<spx_uint32_t>(wanted);
    speex_resampler_process_int(state_, 0, in.data(), &in_length, out.data(), &out_length);
}

JitterQueue::JitterQueue(int step) : buffer_(jitter_buffer_init(step)) {}

JitterQueue::~JitterQueue() {
    jitter_buffer_destroy(buffer_);
}

void JitterQueue::Put(uint32_t timestamp, uint32_t span, uint16_t sequence,
                      std::span<const uint8_t> payload) {
    JitterBufferPacket packet = {};
    // The buffer copies the bytes; it never writes through this pointer.
    packet.data = const_cast<char*>(reinterpret_cast<const char*>(payload.data()));
    packet.len = static_cast<spx_uint32_t>(payload.size());
    packet.timestamp = timestamp;
    packet.span = span;
    packet.sequence = sequence;
    if (misses_ > kSpurtGap) {
        jitter_buffer_reset(buffer_);
        misses_ = 0;
        next_timestamp_.reset();
        spurt_ = Spurt::kFirstPacket;
    }
    jitter_buffer_put(buffer_, &packet);
    started_ = true;
}

bool JitterQueue::Get(uint32_t span, std::vector<uint8_t>& payload, uint32_t& dropped) {
    dropped = 0;
    if (!started_ || SecondPacketOfSpurtLate()) {
        payload.clear();
        return false;
    }
    payload.resize(kMaxDatagram);
    JitterBufferPacket packet = {};
    packet.data = reinterpret_cast<char*>(payload.data());
    packet.len = static_cast<spx_uint32_t>(payload.size());
    spx_int32_t offset = 0;
    const int result = jitter_buffer_get(buffer_, &packet, static_cast<spx_int32_t>(span), &offset);
    jitter_buffer_tick(buffer_);
    TrimStandingDelay(static_cast<uint32_t>(span));
    misses_ = result == JITTER_BUFFER_OK ? 0 : misses_ + 1;
    if (result == JITTER_BUFFER_INSERTION) {
        payload.clear();
        return false;
    }
    // A read without a packet tells the decoder itself of what was skipped before it.
    const int32_t skipped =
        next_timestamp_ ? static_cast<int32_t>(packet.timestamp - *next_timestamp_) : 0;
    next_timestamp_ = packet.timestamp + packet.span;
    if (result != JITTER_BUFFER_OK) {
        payload.clear();
        return false;
    }
    dropped = static_cast<uint32_t>(std::max(skipped, 0));
    if (spurt_ == Spurt::kFirstPacket) {
        spurt_ = Spurt::kSecondPacket;
    }
    payload.resize(std::min<size_t>(packet.len, payload.size()));
    return true;
}

bool JitterQueue::SecondPacketOfSpurtLate() {
    if (spurt_ != Spurt::kSecondPacket) {
        return false;
    }
    spurt_ = Spurt::kUnderWay;
    int waiting = 0;
    jitter_buffer_ctl(buffer_, JITTER_BUFFER_GET_AVAILABLE_COUNT, &waiting);
    return waiting == 0;
}

void JitterQueue::TrimStandingDelay(uint32_t span) {
    int waiting = 0;
    jitter_buffer_ctl(buffer_, JITTER_BUFFER_GET_AVAILABLE_COUNT, &waiting);
    least_waiting_ = gets_in_window_ == 0 ? waiting : std::min(least_waiting_, waiting);
    if (++gets_in_window_ < kStandingWindow) {
        return;
    }
    gets_in_window_ = 0;
    if (least_waiting_ <= kMostMargin) {
        return;
    }
    std::vector<char> dropped(kMaxDatagram);
    for (int excess = least_waiting_ - kSparePackets; excess > 0; --excess) {
        JitterBufferPacket packet = {};
        packet.data = dropped.data();
        packet.len = static_cast<spx_uint32_t>(dropped.size());
        spx_int32_t offset = 0;
        jitter_buffer_get(buffer_, &packet, static_cast<spx_int32_t>(span), &offset);
    }
}

AudioProcessor::AudioProcessor(int rate, int frame_samples)
    : frame_samples_(frame_samples),
      step_samples_(rate / kStepsPerSecond),
      // The tail in whole frames, and one more for the step before it, which the canceller's
      // oldest block still reaches.
      quiet_limit_((rate * kEchoTailMs / 1000 + frame_samples - 1) / frame_samples + 1),
      echo_(speex_echo_state_init(step_samples_, rate * kEchoTailMs / 1000)),
      preprocess_(speex_preprocess_state_init(step_samples_, rate)),
      cleaned_(static_cast<size_t>(step_samples_)) {
    speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    int off = 0;
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, &off);
    float target = kGainTarget * std::sqrt(static_cast<float>(rate) / kGainTargetRate);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &target);
}

AudioProcessor::~AudioProcessor() {
    speex_preprocess_state_destroy(preprocess_);
    speex_echo_state_destroy(echo_);
}

void AudioProcessor::SetNoiseSuppression(bool on) {
    noise_on_ = on;
    int value = on ? 1 : 0;
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &value);
}

void AudioProcessor::SetNoiseLevel(int db) {
    int value = -std::abs(db);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &value);
}

void AudioProcessor::SetGainControl(bool on) {
    gain_on_ = on;
    int value = on ? 1 : 0;
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, &value);
}

void AudioProcessor::SetVoiceDetection(bool on) {
    // The library warns on stderr at every switch.
    if (on == vad_on_) {
        return;
    }
    vad_on_ = on;
    int value = on ? 1 : 0;
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_VAD, &value);
}

bool AudioProcessor::Process(std::span<int16_t> mic, std::span<const int16_t> played) {
    if (mic.size() != static_cast<size_t>(frame_samples_) || !Preprocessing()) {
        return true;
    }
    const bool cancel = Cancels(mic, played);
    // The residual echo the preprocessor takes out is the canceller's only while it runs.
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, cancel ? echo_ : nullptr);
    const auto step = static_cast<size_t>(step_samples_);
    bool voice = false;
    for (size_t at = 0; at + step <= mic.size(); at += step) {
        const std::span<int16_t> part = mic.subspan(at, step);
        if (cancel) {
            speex_echo_cancellation(echo_, part.data(), played.subspan(at, step).data(),
                                    cleaned_.data());
            std::copy(cleaned_.begin(), cleaned_.end(), part.begin());
        }
        voice = speex_preprocess_run(preprocess_, part.data()) != 0 || voice;
    }
    return !vad_on_ || voice;
}

bool AudioProcessor::Cancels(std::span<const int16_t> mic, std::span<const int16_t> played) {
    return echo_on_ && played.size() == mic.size() && !FarEndSilentForTail(played) &&
           !DigitalSilence(mic);
}

bool AudioProcessor::FarEndSilentForTail(std::span<const int16_t> played) {
    const bool silent = DigitalSilence(played);
    const bool taken_in = quiet_frames_ == quiet_limit_;
    quiet_frames_ = silent ? std::min(quiet_frames_ + 1, quiet_limit_) : 0;
    return silent && taken_in;
}

}  // namespace torvex::platform
