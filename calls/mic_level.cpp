/*
 * Turns one microphone buffer into lit meter cells: samples are thinned out and padded with zeros,
 * transformed into a spectrum, and the strongest bin is scaled and capped.
 */
#include "calls/mic_level.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "calls/fft.h"

namespace torvex {
namespace {

constexpr size_t kPoints = 512;
constexpr double kScale = 1.0 / 512.0;
constexpr int32_t kCells = 10;
constexpr int32_t kPerCell = 100;

}  // namespace

int32_t MicLevelCells(std::span<const int16_t> buffer) {
    std::array<double, kPoints> samples{};
    // The second bound keeps 2 * i inside a short buffer; slots not reached keep their zero.
    for (size_t i = 0; i < kPoints && 2 * i < buffer.size(); ++i) {
        samples[i] = buffer[2 * i];
    }
    std::array<double, kPoints> real{};
    std::array<double, kPoints> imaginary{};
    Fft(kPoints, false, samples.data(), nullptr, real.data(), imaginary.data());
    double loudest = 0;
    // Bin 0 is the signal's constant offset, which is not sound, and for real input the bins above
    // 256 mirror the lower ones.
    for (size_t bin = 1; bin < kPoints / 2; ++bin) {
        // A magnitude of 128000 becomes 250 here, which lights two cells.
        loudest = std::max(loudest, std::hypot(real[bin], imaginary[bin]) * kScale);
    }
    // A loud voice fills the meter rather than wrapping round to an empty one.
    return std::min(static_cast<int32_t>(loudest) / kPerCell, kCells);
}

}  // namespace torvex
