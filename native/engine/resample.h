// Sample-rate conversion, the FFT lag search and the alignment of a signal pair.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/samples.h"

namespace oskelo::engine {

// Complex values of a transform, wiped on release like the samples they came from.
using ComplexBuffer = std::vector<std::complex<double>, WipingAllocator<std::complex<double>>>;

struct AlignedSignals {
  Samples input;
  Samples output;  // as long as input
  // Positive: the input runs `lag` samples late against the output; negative: the output runs
  // -lag samples late against the input.
  std::int32_t lag = 0;
  double scale = 1.0;  // the divisor applied to both signals (set by align_by_xcorr)
};

// Level normalisation of align_by_xcorr.
enum NormalizeMode : int { kNormalizePeak = 0, kNormalizeRms = 1, kNormalizeNone = 2 };

// Linear interpolation from `from_rate` to `to_rate` (Hz), without any filtering. Empty when a
// rate is below 1 or the signal is empty; a copy when the rates are equal.
Samples resample_linear(std::span<const float> signal, std::int32_t from_rate,
                                   std::int32_t to_rate);

// The lag of the correlation peak over all lags, and both signals trimmed to their overlap.
AlignedSignals cross_correlate_fft(std::span<const float> input, std::span<const float> output);

// cross_correlate_fft, then both signals divided by the input's peak (mode 0) or RMS (mode 1);
// mode 2, and any other, leave the levels alone.
AlignedSignals align_by_xcorr(std::span<const float> input, std::span<const float> output,
                              int normalize_mode);

// In-place radix-2 transform of a power-of-two length. The forward transform uses the kernel
// e^(+i 2 pi k n / N) and the inverse e^(-i 2 pi k n / N) divided by N: the opposite of the
// usual sign convention, kept because the fitted models' lags are defined through it.
void fft_radix2(ComplexBuffer& buffer, bool inverse);

}  // namespace oskelo::engine
