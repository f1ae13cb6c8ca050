#include "tools/voice_measure.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace torvex::bench {
namespace {

using Clock = std::chrono::steady_clock;

double FrameRms(const std::vector<int16_t>& samples, size_t frame) {
    double sum = 0;
    for (size_t i = frame * kFrame; i < (frame + 1) * kFrame && i < samples.size(); ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / kFrame);
}

// When the burst that makes a frame loud began to play: its first loud sample, from the frame
// before on. A frame half filled with the burst's start may measure below the loudness a frame
// needs to count as heard (a processor that brings a loud voice down does that), but its sound
// is heard as it plays: the delay is that of the sample, not of the frame.
Clock::time_point Onset(const std::vector<int16_t>& samples,
                        const std::vector<Clock::time_point>& played_at, size_t from_frame) {
    constexpr int kLoudSample = 1000;
    const size_t start = from_frame * kFrame;
    const auto loud = std::find_if(
        samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end(),
        [](int16_t sample) { return std::abs(static_cast<int>(sample)) > kLoudSample; });
    const auto at = static_cast<size_t>(loud - samples.begin());
    return played_at[at / kFrame] +
           std::chrono::duration_cast<Clock::duration>(
               std::chrono::duration<double>(static_cast<double>(at % kFrame) / kRate));
}

}  // namespace

std::vector<int16_t> Bursts(int seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds) * kRate);
    for (int second = 0; second < seconds; ++second) {
        for (size_t i = 0; i < 640; ++i) {
            samples[second * kRate + i] = static_cast<int16_t>(
                12000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kRate));
        }
    }
    return samples;
}

std::vector<int16_t> Speech(int seconds) {
    std::vector<int16_t> speech(static_cast<size_t>(seconds) * kRate);
    for (size_t i = 0; i < speech.size(); ++i) {
        speech[i] = static_cast<int16_t>(
            6000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / kRate));
    }
    return speech;
}

Delay MeasureDelay(const platform::SoundTape& microphone, const platform::SoundTape& speaker,
                   int seconds) {
    const std::vector<Clock::time_point> captured = microphone.CaptureTimes();
    const std::vector<Clock::time_point> played_at = speaker.PlayTimes();
    const std::vector<int16_t> played = speaker.Played();
    // Each burst enters the microphone at the frame that starts its second; it is heard when
    // the receiver plays its first loud frame after that, within half a second, and its delay is
    // that of the frame's first loud sample (see Onset): a burst that is not heard by then (lost,
    // or cut by the receiver's processing) counts as missed, and the next burst is not taken for
    // it. Real devices add their own buffers.
    constexpr auto kHeardWithin = std::chrono::milliseconds(500);
    Delay delay;
    double total_ms = 0;
    size_t search_from = 0;
    for (int second = 1; second < seconds - 1; ++second) {
        const size_t frame_in = static_cast<size_t>(second) * kRate / kFrame;
        if (frame_in >= captured.size()) {
            break;
        }
        // The frame's first sample entered the microphone a frame before the device handed
        // the frame over.
        const Clock::time_point entered = captured[frame_in] - std::chrono::milliseconds(20);
        bool heard = false;
        for (size_t frame = search_from;
             frame < played_at.size() && played_at[frame] < entered + kHeardWithin; ++frame) {
            if (played_at[frame] >= entered && FrameRms(played, frame) > 1000) {
                const bool earlier_frame = frame > search_from && played_at[frame - 1] >= entered;
                const double ms =
                    std::chrono::duration<double, std::milli>(
                        Onset(played, played_at, earlier_frame ? frame - 1 : frame) - entered)
                        .count();
                total_ms += ms;
                delay.worst_ms = std::max(delay.worst_ms, ms);
                ++delay.bursts;
                search_from = frame + 10;
                heard = true;
                break;
            }
        }
        delay.missed += heard ? 0 : 1;
    }
    delay.mean_ms = delay.bursts > 0 ? total_ms / delay.bursts : 0;
    return delay;
}

void PrintDelay(const Delay& delay, const std::string& what) {
    if (delay.bursts == 0) {
        std::printf("delay: no burst was heard\n");
        return;
    }
    std::printf(
        "mouth-to-ear delay (%s, 20 ms frames): mean %.1f ms, worst %.1f ms over %d bursts, "
        "%d not heard within 500 ms (target under 80 ms)\n",
        what.c_str(), delay.mean_ms, delay.worst_ms, delay.bursts, delay.missed);
}

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

EngineEnd MakeEngineEnd() {
    EngineEnd end;
    platform::RtpVoiceEngine::Options options;
    options.devices = [tape = end.tape](int, int) {
        return std::make_unique<platform::FileSoundDevice>(tape);
    };
    end.engine = std::make_unique<platform::RtpVoiceEngine>(std::move(options));
    end.engine->Init(0, 0, 0, 0, 0, 1);
    return end;
}

bool ConnectEngine(platform::VoiceEngine& engine, const std::string& ip, int port,
                   const std::string& peer, int peer_port, const std::string& codec_name) {
    platform::CodecInst codec;
    bool found = false;
    for (int index = 0; index < engine.GetNofCodecs() && !found; ++index) {
        found = engine.GetCodec(index, codec) == 0 && codec.plname == codec_name;
    }
    const int channel = engine.CreateChannel();
    return found && channel >= 0 && engine.SetRecPort(channel, port, ip, {}) == 0 &&
           engine.SetSendCodec(channel, codec) == 0 &&
           engine.SetSendPort(channel, peer_port) == 0 && engine.SetSendIP(channel, peer) == 0 &&
           engine.StartListen(channel) == 0 && engine.StartSend(channel) == 0 &&
           engine.StartPlayout(channel) == 0;
}

}  // namespace torvex::bench
