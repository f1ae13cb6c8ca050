#include "tests/support/tone_measure.h"

#include <cmath>
#include <numbers>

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
