#include "platform/voice/speex_dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/voice/microphone_processing.h"
#include "tests/support/tone_measure.h"

namespace torvex::platform {
namespace {

using test::Rms;
using test::Tone;

constexpr int kRate = 16000;
// The frames the engine hands over: 20 ms.
constexpr size_t kFrame = 320;
constexpr size_t kEchoDelay = 160;

// What the microphone picks up: the echo alone, the echo and the near end's tone, or nothing at
// all, as a muted device delivers.
enum class Mic { kEcho, kEchoAndNear, kMuted };

// A room in which the microphone hears what was played 10 ms before at half its loudness, beside
// what the near end says; each frame runs through the processor as the engine runs it.
class Room {
public:
    Room() : processor_(kRate, static_cast<int>(kFrame)) { processor_.SetEchoCancellation(true); }

    // Plays `seconds` of white noise from the far end, or silence, while the microphone picks up
    // `mic`; returns what the processor made of the microphone.
    std::vector<int16_t> Run(double seconds, bool far_talks, Mic picked_up) {
        const auto samples = static_cast<size_t>(seconds * kRate);
        const std::vector<int16_t> said = Tone(700, samples, kRate, 4000);
        std::uniform_int_distribution<int> noise(-6000, 6000);
        std::vector<int16_t> out;
        for (size_t at = 0; at + kFrame <= samples; at += kFrame) {
            const size_t start = played_.size();
            std::vector<int16_t> frame(kFrame, 0);
            if (far_talks) {
                std::generate(frame.begin(), frame.end(),
                              [&] { return static_cast<int16_t>(noise(random_)); });
            }
            played_.insert(played_.end(), frame.begin(), frame.end());
            std::vector<int16_t> mic(kFrame);
            for (size_t i = 0; i < kFrame; ++i) {
                const size_t now = start + i;
                const int echo = now >= kEchoDelay ? played_[now - kEchoDelay] / 2 : 0;
                const int near = picked_up == Mic::kEchoAndNear ? said[at + i] : 0;
                mic[i] = picked_up == Mic::kMuted ? 0 : static_cast<int16_t>(echo + near);
            }
            processor_.Process(mic, frame);
            out.insert(out.end(), mic.begin(), mic.end());
        }
        return out;
    }

private:
    AudioProcessor processor_;
    std::mt19937 random_{7};
    std::vector<int16_t> played_;
};

// The echo's loudness at the microphone: half of the far end's noise.
constexpr double kEchoRms = 6000 / 1.732 / 2;

TEST(AudioProcessorTest, TheEchoIsTakenOutAndStaysOutWhenTheFarEndTalksAgainAfterARest) {
    Room room;
    const std::vector<int16_t> learning = room.Run(4, true, Mic::kEcho);
    EXPECT_LT(Rms(std::span(learning).last(kRate / 2)), kEchoRms / 30);

    // The far end falls silent: the near end is heard as it speaks.
    const std::vector<int16_t> near = room.Run(1, false, Mic::kEchoAndNear);
    EXPECT_NEAR(Rms(std::span(near).subspan(kRate / 2)), 4000 / 1.414, 100);
    room.Run(0.5, false, Mic::kEcho);

    // The far end talks again after a rest far longer than the echo's tail: the filter it learnt
    // takes the echo out from the first step on, and nothing of the noise played before the rest
    // is taken for echo.
    const std::vector<int16_t> again = room.Run(1, true, Mic::kEcho);
    EXPECT_LT(Rms(std::span(again).first(2 * kFrame)), kEchoRms / 10);
    EXPECT_LT(Rms(std::span(again).subspan(kRate / 2)), kEchoRms / 30);
}

// A muted microphone delivers nothing but zeros while the far end goes on talking: nothing is
// sent in their place, the filter does not learn from them that the room has no echo, and once
// the microphone is back the echo is out once the first frame (whose echo was played while it
// was muted) has passed, and the near end is heard through it.
TEST(AudioProcessorTest, TheEchoStaysOutWhenTheMicrophoneComesBackFromMuted) {
    Room room;
    room.Run(4, true, Mic::kEcho);
    const std::vector<int16_t> muted = room.Run(2, true, Mic::kMuted);
    // The first frame still ends the step the preprocessor held back.
    EXPECT_EQ(Rms(std::span(muted).subspan(kFrame)), 0);

    const std::vector<int16_t> back = room.Run(0.5, true, Mic::kEcho);
    EXPECT_LT(Rms(std::span(back).subspan(kFrame, 4 * kFrame)), kEchoRms / 10);
    EXPECT_LT(Rms(std::span(back).subspan(kRate / 4)), kEchoRms / 30);
    const std::vector<int16_t> near = room.Run(1, true, Mic::kEchoAndNear);
    EXPECT_NEAR(Rms(std::span(near).subspan(kRate / 2)), 4000 / 1.414, 100);
}

// As calls run it: a word of 40 ms once a second out of a microphone that is digitally silent in
// between, while the far end talks on. Each word is taken for voice, or silence suppression would
// never send it, and the last keeps at least half the loudness of the first: the noise suppressor
// must not come to take the words for the noise.
TEST(AudioProcessorTest, ShortWordsBetweenDigitalSilencesAreVoiceAndKeepTheirLoudness) {
    AudioProcessor processor(kRate, static_cast<int>(kFrame));
    processor.SetEchoCancellation(true);
    processor.SetNoiseSuppression(true);
    processor.SetNoiseLevel(18);
    processor.SetGainControl(true);
    processor.SetVoiceDetection(true);
    constexpr size_t kWordFrames = 2;
    const std::vector<int16_t> word = Tone(1000, kWordFrames * kFrame, kRate, 12000);
    const std::vector<int16_t> far_end = Tone(440, kFrame, kRate, 6000);
    constexpr size_t kFramesASecond = kRate / kFrame;
    std::vector<double> loudness;
    for (int second = 0; second < 10; ++second) {
        SCOPED_TRACE(second);
        bool voice = false;
        double loudest = 0;
        for (size_t frame = 0; frame < kFramesASecond; ++frame) {
            std::vector<int16_t> mic(kFrame, 0);
            if (frame < kWordFrames) {
                std::copy_n(word.begin() + static_cast<std::ptrdiff_t>(frame * kFrame), kFrame,
                            mic.begin());
            }
            voice = processor.Process(mic, far_end) || voice;
            // The word ends a step later than it went in.
            loudest = frame <= kWordFrames ? std::max(loudest, Rms(mic)) : loudest;
        }
        EXPECT_TRUE(voice);
        loudness.push_back(loudest);
    }
    EXPECT_GT(loudness.back(), loudness.front() / 2);
}

// A call in a room: the far end's voice comes back into the microphone 30 ms after it was
// played, a third as loud and smeared over a few milliseconds by the room, while the near end
// talks too from the eighth second to the fourteenth. The canceller keeps the echo out all along,
// through the near end's words, and never has to start over: speexdsp resets a canceller that
// adds more than it takes out, and says so on the standard error stream ("got slapped"), and the
// echo is back at full loudness until it has learnt the room again.
TEST(AudioProcessorTest, AVoicesEchoStaysOutWithoutTheCancellerStartingOver) {
    constexpr int kSeconds = 20;
    constexpr size_t kSamples = kSeconds * kRate;
    constexpr size_t kDelay = 30 * kRate / 1000;
    const struct {
        size_t after;
        double gain;
    } room[] = {{kDelay, 0.33}, {kDelay + 24, 0.12}, {kDelay + 70, -0.06}};
    const std::vector<int16_t> far_end = test::Voice(kSamples, kRate, 1);
    const std::vector<int16_t> near_end = test::Voice(kSamples, kRate, 2);
    const auto talks_near = [](size_t at) { return at >= 8 * kRate && at < 14 * kRate; };
    AudioProcessor processor(kRate, static_cast<int>(kFrame));
    processor.SetEchoCancellation(true);
    std::vector<int16_t> echo(kSamples, 0);
    std::vector<int16_t> out;
    ::testing::internal::CaptureStderr();
    for (size_t at = 0; at + kFrame <= kSamples; at += kFrame) {
        std::vector<int16_t> mic(kFrame);
        for (size_t i = at; i < at + kFrame; ++i) {
            double heard = 0;
            for (const auto& path : room) {
                heard += i >= path.after ? path.gain * far_end[i - path.after] : 0;
            }
            echo[i] = static_cast<int16_t>(heard);
            mic[i - at] = static_cast<int16_t>(heard + (talks_near(i) ? near_end[i] : 0));
        }
        processor.Process(mic, std::span(far_end).subspan(at, kFrame));
        out.insert(out.end(), mic.begin(), mic.end());
    }
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings.find("slapped"), std::string::npos) << warnings;

    // Half a second at a time once two seconds have taught it the room, leaving out the step the
    // processor hands back late at either end of the near end's talk: the echo alone comes out
    // more than 8 dB down, and 14 dB over all, and the near end as loud as it talked.
    constexpr size_t kWindow = kRate / 2;
    auto window = [](const std::vector<int16_t>& samples, size_t from) {
        return std::span(samples).subspan(from, kWindow);
    };
    std::vector<int16_t> echo_alone;
    std::vector<int16_t> left_alone;
    for (size_t from = 2 * kRate; from + kWindow <= kSamples; from += kWindow) {
        SCOPED_TRACE(::testing::Message() << "at " << from * 1000 / kRate << " ms");
        if (talks_near(from)) {
            EXPECT_NEAR(Rms(window(out, from)) / Rms(window(near_end, from)), 1.0, 0.15);
        } else if (!talks_near(from - kWindow)) {
            EXPECT_LT(Rms(window(out, from)), Rms(window(echo, from)) / 2.5);
            echo_alone.insert(echo_alone.end(), window(echo, from).begin(),
                              window(echo, from).end());
            left_alone.insert(left_alone.end(), window(out, from).begin(), window(out, from).end());
        }
    }
    EXPECT_LT(Rms(left_alone), Rms(echo_alone) / 5);
}

TEST(AudioProcessorTest, TheVoiceComesOutWithinOneTenMillisecondStep) {
    AudioProcessor processor(kRate, static_cast<int>(kFrame));
    processor.SetNoiseSuppression(true);
    std::vector<int16_t> out;
    constexpr size_t kSilentFrames = 10;
    const std::vector<int16_t> tone = Tone(1000, 10 * kFrame, kRate, 8000);
    for (size_t frame = 0; frame < 2 * kSilentFrames; ++frame) {
        std::vector<int16_t> mic(kFrame, 0);
        if (frame >= kSilentFrames) {
            const auto from =
                tone.begin() + static_cast<std::ptrdiff_t>((frame - kSilentFrames) * kFrame);
            std::copy(from, from + kFrame, mic.begin());
        }
        processor.Process(mic, {});
        out.insert(out.end(), mic.begin(), mic.end());
    }
    const auto onset = std::find_if(out.begin(), out.end(),
                                    [](int16_t sample) { return std::abs(sample) > 1000; });
    ASSERT_NE(onset, out.end());
    EXPECT_LE(onset - out.begin(),
              static_cast<std::ptrdiff_t>(kSilentFrames * kFrame + kRate / 100 + 8));
}

// What the gain control makes of a spoken tone within both bands, at the engine's rate or taken
// down to 8 kHz for a narrowband call: the last second's loudness.
double LoudnessAfterGainControl(bool narrow) {
    MicrophoneProcessing processing(kRate, static_cast<int>(kFrame));
    processing.SetNoiseSuppression(true);
    processing.SetGainControl(true);
    const std::vector<int16_t> said = test::SpokenTone(1000, 6 * kRate, kRate, 12000);
    const std::vector<int16_t> far_end(kFrame, 0);
    std::vector<int16_t> out;
    for (size_t at = 0; at + kFrame <= said.size(); at += kFrame) {
        std::vector<int16_t> mic(said.begin() + static_cast<std::ptrdiff_t>(at),
                                 said.begin() + static_cast<std::ptrdiff_t>(at + kFrame));
        const std::span<const int16_t> processed = processing.Process(mic, far_end, narrow).mic;
        out.insert(out.end(), processed.begin(), processed.end());
    }
    return Rms(std::span(out).last(out.size() / 6));
}

TEST(MicrophoneProcessingTest, ANarrowbandCallSoundsAsLoudAsAWidebandOne) {
    const double wide = LoudnessAfterGainControl(false);
    const double narrow = LoudnessAfterGainControl(true);
    ASSERT_GT(wide, 1000);
    // Within half a decibel.
    EXPECT_NEAR(narrow / wide, 1.0, 0.06);
}

// A narrowband call's microphone is processed at 8 kHz: the echo of what was played (white
// noise, 10 ms later at half its loudness) is taken out there, and the processing hands back
// 20 ms at 8 kHz. The far end's noise is played at the engine's rate, or comes at 8 kHz as it was
// decoded and is brought up to be played: the canceller then takes it as it came, a few
// milliseconds ahead of its echo through both resamplers. Against the same microphone
// processed without the canceller.
TEST(MicrophoneProcessingTest, TheEchoIsTakenOutOfANarrowbandCallsMicrophone) {
    for (const bool decoded_at_8k : {false, true}) {
        SCOPED_TRACE(decoded_at_8k);
        MicrophoneProcessing cancelling(kRate, static_cast<int>(kFrame));
        cancelling.SetEchoCancellation(true);
        MicrophoneProcessing plain(kRate, static_cast<int>(kFrame));
        Resampler to_speaker(MicrophoneProcessing::kNarrowRate, kRate);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> noise(-6000, 6000);
        const size_t far_end_frame = decoded_at_8k ? kFrame / 2 : kFrame;
        std::vector<int16_t> played;
        std::vector<int16_t> out;
        std::vector<int16_t> echo_alone;
        for (size_t at = 0; at < 4 * kRate; at += kFrame) {
            std::vector<int16_t> far_end(far_end_frame);
            std::generate(far_end.begin(), far_end.end(),
                          [&] { return static_cast<int16_t>(noise(random)); });
            std::vector<int16_t> frame = far_end;
            if (decoded_at_8k) {
                to_speaker.Process(far_end, frame);
            }
            played.insert(played.end(), frame.begin(), frame.end());
            std::vector<int16_t> mic(kFrame);
            for (size_t i = 0; i < kFrame; ++i) {
                mic[i] = at + i >= kEchoDelay
                             ? static_cast<int16_t>(played[at + i - kEchoDelay] / 2)
                             : int16_t{0};
            }
            std::vector<int16_t> same_mic = mic;
            const std::span<const int16_t> processed = cancelling.Process(mic, far_end, true).mic;
            ASSERT_EQ(processed.size(), kFrame / 2);
            out.insert(out.end(), processed.begin(), processed.end());
            const std::span<const int16_t> unprocessed = plain.Process(same_mic, frame, true).mic;
            echo_alone.insert(echo_alone.end(), unprocessed.begin(), unprocessed.end());
        }
        const double echo = Rms(std::span(echo_alone).last(echo_alone.size() / 8));
        EXPECT_GT(echo, kEchoRms / 1.414 / 1.2);
        EXPECT_LT(Rms(std::span(out).last(out.size() / 8)), echo / 30);
    }
}

}  // namespace
}  // namespace torvex::platform
