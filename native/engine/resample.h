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

// The sample rates the engine runs at, in Hz: every rate audio is recorded at, with room.
inline constexpr std::int32_t kMinSampleRate = 1000;
inline constexpr std::int32_t kMaxSampleRate = 768000;
// The longest signal resampling makes: 2^27 samples (512 MiB of floats), about 46 minutes at
// 48 kHz. A short file at a very low rate would otherwise ask for any amount of memory.
inline constexpr std::uint64_t kMaxResampledSamples = std::uint64_t{1} << 27;

bool sample_rate_in_range(std::int64_t rate);

// The length resample_linear gives `samples` samples from `from_rate` to `to_rate`, whatever the
// limits; 0 when a rate is below 1.
std::uint64_t resampled_length(std::uint64_t samples, std::int32_t from_rate, std::int32_t to_rate);

// Linear interpolation from `from_rate` to `to_rate` (Hz), without any filtering. Empty when the
// signal is empty, a rate is outside kMinSampleRate..kMaxSampleRate, or a conversion would make
// more than kMaxResampledSamples; a copy when the rates are equal.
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
