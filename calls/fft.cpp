/*
 * Computes a Fourier transform in three stages. The input is first copied to the output in
 * bit-reversed order, then butterflies merge blocks of 2, 4, 8 and so on up to n in place, and an
 * inverse is finally scaled by 1/n. The output arrays must not overlap the inputs, since the copy
 * would overwrite samples not yet read.
 */
#include "calls/fft.h"

#include <cmath>
#include <numbers>

namespace torvex {
namespace {

// With 3 bits, index 1 (001) becomes 4 (100) and 6 (110) becomes 3 (011).
size_t ReverseBits(size_t index, int bits) {
    size_t reversed = 0;
    for (int bit = 0; bit < bits; ++bit) {
        reversed = (reversed << 1) | (index & 1);
        index >>= 1;
    }
    return reversed;
}

}  // namespace

void Fft(size_t n, bool inverse, const double* real_in, const double* imag_in, double* real_out,
         double* imag_out) {
    if (!real_in || !real_out || !imag_out || n < 2 || (n & (n - 1)) != 0) {
        return;
    }
    int bits = 0;
    while ((size_t{1} << bits) < n) {
        ++bits;
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t j = ReverseBits(i, bits);
        real_out[j] = real_in[i];
        imag_out[j] = imag_in ? imag_in[i] : 0.0;
    }

    // The forward transform turns its factors by a positive angle, the inverse by the negative
    // one.
    const double angle = inverse ? -2.0 * std::numbers::pi : 2.0 * std::numbers::pi;
    size_t block_end = 1;
    for (size_t block_size = 2; block_size <= n; block_size <<= 1) {
        const double delta = angle / static_cast<double>(block_size);
        const double sin2 = std::sin(-2 * delta);
        const double sin1 = std::sin(-delta);
        const double cos2 = std::cos(-2 * delta);
        const double cos1 = std::cos(-delta);
        const double w = 2 * cos1;
        for (size_t start = 0; start < n; start += block_size) {
            // The twiddle factors advance by the cosine recurrence instead of a sin and cos
            // per butterfly.
            double ar2 = cos2;
            double ar1 = cos1;
            double ai2 = sin2;
            double ai1 = sin1;
            for (size_t j = start; j < start + block_end; ++j) {
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const size_t k = j + block_end;
                const double tr = ar0 * real_out[k] - ai0 * imag_out[k];
                const double ti = ar0 * imag_out[k] + ai0 * real_out[k];
                // The lower half is written first, while real_out[j] and imag_out[j] still hold
                // their old values.
                real_out[k] = real_out[j] - tr;
                imag_out[k] = imag_out[j] - ti;
                real_out[j] += tr;
                imag_out[j] += ti;
            }
        }
        block_end = block_size;
    }

    if (inverse) {
        for (size_t i = 0; i < n; ++i) {
            real_out[i] /= static_cast<double>(n);
            imag_out[i] /= static_cast<double>(n);
        }
    }
}

}  // namespace torvex
