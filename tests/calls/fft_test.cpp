#include "calls/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace torvex {
namespace {

TEST(FftTest, AToneThatFitsTheBlockPeaksAtItsBin) {
    constexpr size_t kSize = 512;
    constexpr size_t kBin = 37;
    std::vector<double> samples(kSize);
    for (size_t i = 0; i < kSize; ++i) {
        samples[i] = std::sin(2 * std::numbers::pi * kBin * static_cast<double>(i) / kSize);
    }
    std::vector<double> real(kSize);
    std::vector<double> imag(kSize);
    Fft(kSize, false, samples.data(), nullptr, real.data(), imag.data());

    size_t peak = 0;
    double peak_magnitude = 0;
    for (size_t i = 0; i < kSize / 2; ++i) {
        const double magnitude = std::hypot(real[i], imag[i]);
        if (magnitude > peak_magnitude) {
            peak = i;
            peak_magnitude = magnitude;
        }
    }
    EXPECT_EQ(peak, kBin);
    EXPECT_NEAR(peak_magnitude, kSize / 2.0, 1e-6);
    EXPECT_NEAR(std::hypot(real[kBin + 1], imag[kBin + 1]), 0.0, 1e-6);

    // The inverse gives the samples back.
    std::vector<double> back_real(kSize);
    std::vector<double> back_imag(kSize);
    Fft(kSize, true, real.data(), imag.data(), back_real.data(), back_imag.data());
    for (size_t i = 0; i < kSize; ++i) {
        ASSERT_NEAR(back_real[i], samples[i], 1e-9) << i;
        ASSERT_NEAR(back_imag[i], 0.0, 1e-9) << i;
    }
}

TEST(FftTest, SizesThatAreNoPowerOfTwoOfAtLeastTwoAndMissingBuffersDoNothing) {
    std::vector<double> in(8, 1.0);
    for (size_t n : {size_t{0}, size_t{1}, size_t{6}}) {
        std::vector<double> real(8, -5.0);
        std::vector<double> imag(8, -5.0);
        Fft(n, false, in.data(), nullptr, real.data(), imag.data());
        EXPECT_EQ(real, std::vector<double>(8, -5.0)) << n;
        EXPECT_EQ(imag, std::vector<double>(8, -5.0)) << n;
    }
    std::vector<double> real(8, -5.0);
    Fft(8, false, in.data(), nullptr, real.data(), nullptr);
    Fft(8, false, nullptr, nullptr, real.data(), real.data());
    EXPECT_EQ(real, std::vector<double>(8, -5.0));
}

}  // namespace
}  // namespace torvex
