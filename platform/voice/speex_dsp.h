#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct SpeexResamplerState_;
struct JitterBuffer_;
struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace torvex::platform {

// Changes the rate of one stream of mono samples, keeping its state between frames.
class Resampler {
public:
    Resampler(int in_rate, int out_rate);
    ~Resampler();

    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    int InRate() const { return in_rate_; }
    int OutRate() const { return out_rate_; }

    // Replaces out with exactly in.size() x out rate / in rate samples.
    void Process(std::span<const int16_t> in, std::vector<int16_t>& out);

private:
    int in_rate_;
    int out_rate_;
    SpeexResamplerState_* state_ = nullptr;
};

// The resampler takes its input at in_rate from now on, at the same output rate: made again when
// the input's rate changes, kept otherwise.
void TakeInputAt(std::unique_ptr<Resampler>& resampler, int in_rate);

// Packets of one stream by timestamp, smoothing out their arrival (speex's adaptive buffer).
// More than a tenth of a second of packets that waited a whole second without the queue ever
// running short of them is delay that no jitter needs (a reader that missed frames while its
// thread was starved leaves them behind): it is dropped, down to two spare packets. Speex's own
// buffer would shrink only after its history of about twenty seconds had passed, and each stall
// adds to the last. A smaller margin is speex's own, kept for late packets that come seldom.
// A talk spurt after a silence (more than 20 frames read without a packet, after which the queue
// forgets its timings and starts over from the next packet, as speex would) plays its first packet
// at once. Its second packet then has only the frame its first came in: when it has not come by
// the next read, that frame is concealed and the spurt plays one frame later from there on, so a
// sender a few milliseconds late loses nothing and one on time gains no delay.
class JitterQueue {
public:
    // step: the span of one frame in timestamp units.
    explicit JitterQueue(int step);
    ~JitterQueue();

    JitterQueue(const JitterQueue&) = delete;
    JitterQueue& operator=(const JitterQueue&) = delete;

    void Put(uint32_t timestamp, uint32_t span, uint16_t sequence,
             std::span<const uint8_t> payload);
    // The packet for the next `span` units into payload; false when it is missing. Call once
    // per frame. dropped: the timestamp units of packets left unplayed right before this one to
    // cut the delay, with no read reporting them missing; a decoder that predicts each frame from
    // the last must be told of them as lost, or it builds the packet on a past it never had.
    bool Get(uint32_t span, std::vector<uint8_t>& payload, uint32_t& dropped);

private:
    // Where a talk spurt after a silence stands: its first packet not yet played, its second due
    // at the next read, or under way.
    enum class Spurt { kFirstPacket, kSecondPacket, kUnderWay };

    // True, once a spurt, when its second packet is due and has not come: the read is concealed
    // without moving on, so the packet is played at the next.
    bool SecondPacketOfSpurtLate();
    // Counts the packets still waiting after a Get, and drops those that waited all window.
    void TrimStandingDelay(uint32_t span);

    JitterBuffer_* buffer_;
    bool started_ = false;
    // Frames read in a row without a packet.
    int misses_ = 0;
    // Where the next packet starts when nothing is dropped; unknown until a packet was played
    // since the queue started.
    std::optional<uint32_t> next_timestamp_;
    Spurt spurt_ = Spurt::kFirstPacket;
    int gets_in_window_ = 0;
    int least_waiting_ = 0;
};

// The microphone's processing: echo cancellation against what was played, noise suppression,
// automatic gain and voice activity detection. It works in steps of 10 ms: the preprocessor hands
// back each step one step late, so a shorter step delays the voice less. The canceller covers
// 100 ms of echo, and rests while the far end has been silent for longer than that: its estimate
// of the echo is then nothing, and its filter learns nothing from a silent far end. It also rests
// while the microphone delivers digital silence (a muted or absent device), which holds no echo:
// fed zeros, it would send its own echo estimate on and unlearn the room within a frame or two.
// What the far end played meanwhile never reaches the canceller, so when the microphone comes back
// its estimate rests on a far end out of step until a tail has passed: echo of the last frames of
// the rest gets through at first (one frame at full loudness in a room with a short echo), but the
// room stays learnt. The preprocessor goes on through digital silence: its noise estimate must
// fall with it, or words between silences come to be taken for noise. It asks the canceller for
// the residual echo only while the canceller runs.
class AudioProcessor {
public:
    // frame_samples: the frames Process takes, whole 10 ms steps at the rate.
    AudioProcessor(int rate, int frame_samples);
    ~AudioProcessor();

    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    void SetEchoCancellation(bool on) { echo_on_ = on; }
    void SetNoiseSuppression(bool on);
    // Suppression in dB below zero.
    void SetNoiseLevel(int db);
    void SetGainControl(bool on);
    void SetVoiceDetection(bool on);

    // Processes mic in place; false when voice detection is on and found no voice.
    bool Process(std::span<int16_t> mic, std::span<const int16_t> played);

private:
    bool Preprocessing() const { return noise_on_ || gain_on_ || vad_on_ || echo_on_; }
    // Whether the canceller takes this frame in.
    bool Cancels(std::span<const int16_t> mic, std::span<const int16_t> played);
    // Counts the played frames that were silent; true for a silent one once silence has been
    // played for longer than the canceller's tail, when it has nothing left to cancel.
    bool FarEndSilentForTail(std::span<const int16_t> played);

    int frame_samples_;
    int step_samples_;
    // Silent played frames after which the canceller rests.
    int quiet_limit_;
    int quiet_frames_ = 0;
    SpeexEchoState_* echo_;
    SpeexPreprocessState_* preprocess_;
    std::vector<int16_t> cleaned_;
    bool echo_on_ = false;
    bool noise_on_ = false;
    bool gain_on_ = false;
    bool vad_on_ = false;
};

}  // namespace torvex::platform
