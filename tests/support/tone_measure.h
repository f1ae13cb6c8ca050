#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace torvex::test {

// How loud the samples are.
inline double Rms(std::span<const int16_t> samples) {
    double sum = 0;
    for (int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The share of the samples' energy at one frequency (Goertzel).
inline double ToneShare(std::span<const int16_t> samples, double frequency, int rate) {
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
