// Linear resampling, FFT cross-correlation (Eigen's FFT) and level normalisation.
#include "engine/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unsupported/Eigen/FFT>

namespace oskelo::engine {

bool sample_rate_in_range(std::int64_t rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

std::uint64_t resampled_length(std::uint64_t samples, std::int32_t from_rate, std::int32_t to_rate) {
  // Keeps a zero rate out of the division below.
  if (from_rate < 1 || to_rate < 1) return 0;
  if (from_rate == to_rate) return samples;
  const double ratio = static_cast<double>(to_rate) / static_cast<double>(from_rate);
  // Rounds up, so a partial last step still gets a sample: 3 samples from 44100 to 48000 Hz make
  // 3.27, hence 4.
  const double m = std::ceil(static_cast<double>(samples) * ratio);
  // Far beyond any limit; keeps the conversion defined.
  return m >= 0x1p63 ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(m);
}

Samples resample_linear(std::span<const float> signal, std::int32_t from_rate,
                                   std::int32_t to_rate) {
  if (!sample_rate_in_range(from_rate) || !sample_rate_in_range(to_rate) || signal.empty()) return {};
  if (from_rate == to_rate) return {signal.begin(), signal.end()};
  const std::uint64_t length = resampled_length(signal.size(), from_rate, to_rate);
  // Checked before the allocation, so an extreme rate ratio costs no memory.
  if (length > kMaxResampledSamples) return {};
  const double ratio = static_cast<double>(to_rate) / static_cast<double>(from_rate);
  const std::size_t n = signal.size();
  const auto m = static_cast<std::size_t>(length);
  Samples out(m);
  for (std::size_t i = 0; i < m; ++i) {
    // The position is computed afresh from i rather than summed up, so rounding errors do not
    // build up over a long signal. From 24000 to 48000 Hz, i = 3 gives t = 1.5, the mean of
    // samples 1 and 2.
    const double t = static_cast<double>(i) / ratio;
    const auto h = static_cast<std::size_t>(std::floor(t));
    const double w = t - static_cast<double>(h);
    // Both indices stop at the last sample, so output that falls past it holds that value instead
    // of reading beyond the signal.
    const double a = signal[std::min(h, n - 1)];
    const double b = signal[std::min(h + 1, n - 1)];
    out[i] = static_cast<float>(a * (1.0 - w) + b * w);
  }
  return out;
}

void fft_radix2(ComplexBuffer& buffer, bool inverse) {
  const std::size_t n = buffer.size();
  if (n <= 1) return;
  Eigen::FFT<double> fft;
  // Eigen's forward transform uses e^(-i...), so our forward is its unscaled inverse and our
  // inverse its forward divided by N.
  fft.SetFlag(Eigen::FFT<double>::Unscaled);
  ComplexBuffer result(n);
  if (inverse) {
    fft.fwd(result.data(), buffer.data(), static_cast<Eigen::Index>(n));
    // The Unscaled flag makes Eigen leave out the 1/N, so it is applied here, and a forward and an
    // inverse pass together restore the input.
    for (auto& v : result) v /= static_cast<double>(n);
  } else {
    fft.inv(result.data(), buffer.data(), static_cast<Eigen::Index>(n));
  }
  buffer.swap(result);
}

AlignedSignals cross_correlate_fft(std::span<const float> input, std::span<const float> output) {
  AlignedSignals r;
  // With one side empty there is nothing to correlate: both signals come back untrimmed with lag
  // 0, so here their lengths may differ.
  if (input.empty() || output.empty()) {
    r.input.assign(input.begin(), input.end());
    r.output.assign(output.begin(), output.end());
    return r;
  }
  const std::size_t nx = input.size();
  const std::size_t ny = output.size();
  // A power of two no smaller than nx + ny: the zero padding gives every possible lag a bin of its
  // own, where a shorter transform would add the products of two lags together.
  std::size_t n = 1;
  while (n < nx + ny) n <<= 1;
  ComplexBuffer x(n);
  ComplexBuffer y(n);
  for (std::size_t i = 0; i < nx; ++i) x[i] = input[i];
  for (std::size_t i = 0; i < ny; ++i) y[i] = output[i];
  fft_radix2(x, false);
  fft_radix2(y, false);
  // After the inverse transform, bin m holds the sum of input[t + m] * output[t], so a peak at a
  // positive m means the input runs late.
  for (std::size_t k = 0; k < n; ++k) x[k] *= std::conj(y[k]);
  y.clear();
  // Clearing alone would keep the capacity; the memory is given back before the inverse transform
  // allocates its own result of n values.
  y.shrink_to_fit();
  fft_radix2(x, true);

  // Lags from -N/2 up to N/2 - 1 in rising order; strictly greater wins, so the most negative
  // of equal peaks is kept and NaN never wins.
  double best = -std::numeric_limits<double>::infinity();
  std::size_t best_pos = 0;
  for (std::size_t o = 0; o < n; ++o) {
    const double v = x[(n / 2 + o) % n].real();
    if (v > best) {
      best = v;
      best_pos = o;
    }
  }
  const auto lag = static_cast<std::int64_t>(best_pos) - static_cast<std::int64_t>(n / 2);
  r.lag = static_cast<std::int32_t>(lag);

  std::size_t in_start = 0, out_start = 0, count = 0;
  // The late signal loses its first d samples. With nx = 10, ny = 8 and lag 3, the input starts at
  // 3 and both keep min(8, 7) = 7 samples. Capping d at the signal's length keeps the subtraction
  // from wrapping.
  if (lag > 0) {
    const std::size_t d = std::min<std::size_t>(nx, static_cast<std::size_t>(lag));
    count = std::min(ny, nx - d);
    in_start = d;
  } else if (lag < 0) {
    const std::size_t d = std::min<std::size_t>(ny, static_cast<std::size_t>(-lag));
    count = std::min(nx, ny - d);
    out_start = d;
  } else {
    count = std::min(nx, ny);
  }
  r.input.assign(input.begin() + static_cast<std::ptrdiff_t>(in_start),
                 input.begin() + static_cast<std::ptrdiff_t>(in_start + count));
  r.output.assign(output.begin() + static_cast<std::ptrdiff_t>(out_start),
                  output.begin() + static_cast<std::ptrdiff_t>(out_start + count));
  return r;
}

AlignedSignals align_by_xcorr(std::span<const float> input, std::span<const float> output,
                              int normalize_mode) {
  AlignedSignals r = cross_correlate_fft(input, output);
  double scale = 1.0;
  if (normalize_mode == kNormalizePeak) {
    scale = 0.0;
    // A NaN sample never replaces the running maximum, because std::max keeps its first argument
    // when the comparison fails.
    for (float v : r.input) scale = std::max(scale, static_cast<double>(std::fabs(v)));
  } else if (normalize_mode == kNormalizeRms) {
    if (!r.input.empty()) {
      double sum = 0.0;
      for (float v : r.input) sum += static_cast<double>(v) * v;
      scale = std::sqrt(sum / static_cast<double>(r.input.size()));
    }
  }
  // Silence would lead to a division by almost zero, so it is left at its level. The negated test
  // also catches a NaN scale, which a plain less-than would let through.
  if (!(std::fabs(scale) >= 1e-12)) scale = 1.0;
  if (normalize_mode != kNormalizeNone) {
    for (float& v : r.input) v = static_cast<float>(v / scale);
    // The output is divided by the input's scale, not its own, which keeps the gain between the
    // two: with an input peak of 0.5, an output value of 0.25 becomes 0.5.
    for (float& v : r.output) v = static_cast<float>(v / scale);
  }
  r.scale = normalize_mode == kNormalizeNone ? 1.0 : scale;
  return r;
}

}  // namespace oskelo::engine
