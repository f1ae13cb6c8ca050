#pragma once

#include <cstddef>

namespace torvex {

// The discrete Fourier transform of n complex samples by radix-2 decimation (the inverse is
// divided by n). Nothing happens unless real_in, real_out and imag_out are given and n is a
// power of two of at least 2; a missing imag_in counts as zeros.
void Fft(size_t n, bool inverse, const double* real_in, const double* imag_in, double* real_out,
         double* imag_out);

}  // namespace torvex
