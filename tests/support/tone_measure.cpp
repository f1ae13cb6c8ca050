#include "tests/support/tone_measure.h"

#include <cmath>
#include <iterator>
#include <numbers>
#include <random>

namespace torvex::test {

std::vector<int16_t> Tone(double frequency, size_t samples, int rate, double amplitude) {
    std::vector<int16_t> tone(samples);
    for (size_t i = 0; i < samples; ++i) {
        tone[i] = static_cast<int16_t>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return tone;
}

std::vector<int16_t> SpokenTone(double frequency, size_t samples, int rate, double amplitude) {
    std::vector<int16_t> tone = Tone(frequency, samples, rate, amplitude);
    const size_t syllable = static_cast<size_t>(rate) * 3 / 10;
    const size_t period = static_cast<size_t>(rate) / 2;
    for (size_t i = 0; i < tone.size(); ++i) {
        if (i % period >= syllable) {
            tone[i] = 0;
        }
    }
    return tone;
}

std::vector<int16_t> Voice(size_t samples, int rate, uint32_t speaker, double amplitude) {
    // The first three formants of a few vowels, in Hz, and the width each is heard over; a
    // telephone's band ends above the highest.
    constexpr double kFormants[][3] = {
        {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410},
        {300, 870, 2240},  {660, 1720, 2410}, {490, 1350, 1690},
    };
    constexpr double kFormantWidth = 120;
    constexpr double kHighestOvertone = 3800;
    std::mt19937 random(speaker);
    auto between = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto lasting = [rate, &between](double low_s, double high_s) {
        return static_cast<size_t>(between(low_s, high_s) * rate);
    };
    const double base_pitch = speaker % 2 == 0 ? between(95, 140) : between(170, 240);
    std::vector<int16_t> voice(samples, 0);
    double phase = 0;
    for (size_t at = lasting(0, 0.1); at < samples; at += lasting(0.08, 0.2)) {
        const int syllables = static_cast<int>(between(1, 4));
        for (int syllable = 0; syllable < syllables && at < samples; ++syllable) {
            const size_t length = lasting(0.12, 0.3);
            const double* formants = kFormants[random() % std::size(kFormants)];
            const double start_pitch = base_pitch * between(0.85, 1.2);
            const double end_pitch = start_pitch * between(0.8, 1.15);
            const double loudness = amplitude * between(0.5, 1.0);
            for (size_t i = 0; i < length && at + i < samples; ++i) {
                const double progress = static_cast<double>(i) / static_cast<double>(length);
                const double pitch = start_pitch + (end_pitch - start_pitch) * progress;
                phase += 2 * std::numbers::pi * pitch / rate;
                double sample = 0;
                double weights = 0;
                for (int overtone = 1; overtone * pitch < kHighestOvertone; ++overtone) {
                    double weight = 0;
                    for (int formant = 0; formant < 3; ++formant) {
                        const double off = (overtone * pitch - formants[formant]) / kFormantWidth;
                        weight += 1 / (1 + off * off);
                    }
                    weight /= overtone;
                    sample += weight * std::sin(overtone * phase);
                    weights += weight;
                }
                const double rise_and_fall = std::sin(std::numbers::pi * progress);
                voice[at + i] = static_cast<int16_t>(loudness * rise_and_fall * sample / weights);
            }
            at += length + lasting(0.02, 0.07);
        }
    }
    return voice;
}

double Rms(std::span<const int16_t> samples) {
    double sum = 0;
    for (int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double ToneShare(std::span<const int16_t> samples, double frequency, int rate) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0;
    double before = 0;
    double energy = 0;
    for (int16_t sample : samples) {
        const double current = sample + coefficient * previous - before;
        before = previous;
        previous = current;
        energy += static_cast<double>(sample) * sample;
    }
    const double power = previous * previous + before * before - coefficient * previous * before;
    return energy == 0 ? 0 : 2 * power / (static_cast<double>(samples.size()) * energy);
}

}  // namespace torvex::test
