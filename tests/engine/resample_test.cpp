// Linear resampling, the FFT lag search with its trimming, level normalisation and the
// transform's sign convention.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "engine/resample.h"

namespace oskelo::engine {
namespace {

// Builds its signals from a seeded generator, so a run can be repeated, and compares results with
// values worked out by hand or from the same signals. The correlation tests plant a known shift by
// copying one signal into another at an offset, then expect that offset back as the lag, with its
// sign, and both signals cut to their overlap. The alignment tests go one step further and expect
// a single scale, taken from the input, to divide both signals. The transform is tested directly
// because the sign of a lag depends on the sign of its kernel.
Samples noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.3f);
  Samples v(n);
  for (float& x : v) x = d(rng);
  return v;
}

TEST(ResampleLinear, LengthsInterpolationAndEdges) {
  const Samples three{0.0f, 1.0f, 2.0f};
  // The length rounds up: 3 * 48000 / 44100 is 3.27, so 4 samples. Output i is read at position i
  // * 0.91875, and on this ramp the value equals the position until the last sample is reached.
  const auto up = resample_linear(three, 44100, 48000);
  ASSERT_EQ(up.size(), 4u);
  EXPECT_EQ(up[0], 0.0f);
  EXPECT_FLOAT_EQ(up[1], static_cast<float>(44100.0 / 48000.0));
  EXPECT_EQ(up[3], 2.0f);  // t = 2.76: interpolates towards the clamped last sample
  EXPECT_EQ(resample_linear(three, 48000, 48000), three);
  EXPECT_TRUE(resample_linear(three, 0, 48000).empty());
  EXPECT_TRUE(resample_linear(three, 48000, -1).empty());
  EXPECT_TRUE(resample_linear({}, 44100, 48000).empty());
  const Samples ramp{1, 2, 3, 4, 5, 6, 7};
  // The step is 2, so positions 0, 2, 4 and 6 are read, and 7 / 2 rounds up to 4 samples.
  EXPECT_EQ(resample_linear(ramp, 96000, 48000), (Samples{1, 3, 5, 7}));  // no smoothing
}

// Rates outside the engine's range and conversions longer than the limit give nothing, before
// any output is taken; lengths are computed without the limit.
TEST(ResampleLinear, RefusesRatesOutsideTheRangeAndOverlongResults) {
  const Samples three{0.0f, 1.0f, 2.0f};
  // The pair of two equal rates of 1 shows that the range check also holds where no conversion
  // would be needed.
  for (const auto& [from, to] : {std::pair{kMinSampleRate - 1, 48000}, std::pair{48000, kMaxSampleRate + 1},
                                 std::pair{1, 48000}, std::pair{48000, 1}, std::pair{1, 1}}) {
    EXPECT_TRUE(resample_linear(three, from, to).empty()) << from << " to " << to;
  }
  EXPECT_EQ(resample_linear(three, kMinSampleRate, kMinSampleRate), three);
  EXPECT_EQ(resample_linear(three, kMinSampleRate, kMaxSampleRate).size(), 3u * 768u);

  // A rate of 1 is refused for conversion, yet its length is still computed: 3500 * 48000.
  EXPECT_EQ(resampled_length(3500, 1, 48000), 168000000u);
  EXPECT_EQ(resampled_length(7, 96000, 48000), 4u);
  EXPECT_EQ(resampled_length(7, 0, 48000), 0u);
  // The longest input the widest conversion may take, and one sample more.
  const std::uint64_t longest = kMaxResampledSamples / 768;
  EXPECT_LE(resampled_length(longest, kMinSampleRate, kMaxSampleRate), kMaxResampledSamples);
  // The division above rounds down, so longest * 768 still fits the limit and (longest + 1) * 768
  // must exceed it.
  const Samples over(longest + 1, 0.5f);
  EXPECT_GT(resampled_length(over.size(), kMinSampleRate, kMaxSampleRate), kMaxResampledSamples);
  EXPECT_TRUE(resample_linear(over, kMinSampleRate, kMaxSampleRate).empty());
}

TEST(CrossCorrelation, DelayedOutputGivesANegativeLag) {
  const Samples input = noise(4096, 1);
  Samples output(4096, 0.0f);
  // Sample i of the input becomes sample i + 100 of the output. The overlap is 4096 - 100 = 3996
  // samples: the output loses its first 100, the input its last 100.
  std::copy(input.begin(), input.end() - 100, output.begin() + 100);
  const AlignedSignals r = cross_correlate_fft(input, output);
  EXPECT_EQ(r.lag, -100);
  ASSERT_EQ(r.input.size(), 3996u);
  ASSERT_EQ(r.output.size(), 3996u);
  EXPECT_EQ(r.output[0], output[100]);
  EXPECT_EQ(r.input, Samples(input.begin(), input.begin() + 3996));
}

TEST(CrossCorrelation, DelayedInputGivesAPositiveLag) {
  const Samples output = noise(3000, 2);
  Samples input(2500, 0.0f);
  // The lengths differ on purpose: 2500 - 37 = 2463 samples overlap, and the longer output is cut
  // at its end to match.
  std::copy(output.begin(), output.begin() + 2463, input.begin() + 37);
  const AlignedSignals r = cross_correlate_fft(input, output);
  EXPECT_EQ(r.lag, 37);
  ASSERT_EQ(r.input.size(), 2463u);
  EXPECT_EQ(r.input[0], input[37]);
  EXPECT_EQ(r.output, Samples(output.begin(), output.begin() + 2463));
}

TEST(CrossCorrelation, IdenticalAndEmptySignals) {
  const Samples s = noise(1000, 3);
  const AlignedSignals same = cross_correlate_fft(s, s);
  EXPECT_EQ(same.lag, 0);
  EXPECT_EQ(same.input, s);
  EXPECT_EQ(same.output, s);
  // With one side empty there is nothing to correlate, so the other comes back untrimmed.
  const AlignedSignals empty = cross_correlate_fft(s, {});
  EXPECT_EQ(empty.lag, 0);
  EXPECT_EQ(empty.input, s);
  EXPECT_TRUE(empty.output.empty());
  const Samples zeros(64, 0.0f);
  EXPECT_EQ(cross_correlate_fft(zeros, zeros).lag, -64);  // all lags tie: the most negative wins
}

TEST(Alignment, ScalesByTheAlignedInput) {
  Samples input = noise(2048, 4);
  // A peak far above noise of deviation 0.3 makes the expected scale known. The output's own peak
  // is 2, so 2 / 4 = 0.5 shows that it is divided by the input's scale.
  input[500] = 4.0f;
  Samples output(2048);
  for (std::size_t i = 0; i < output.size(); ++i) output[i] = 0.5f * input[i];
  const AlignedSignals peak = align_by_xcorr(input, output, kNormalizePeak);
  EXPECT_EQ(peak.lag, 0);
  EXPECT_DOUBLE_EQ(peak.scale, 4.0);
  EXPECT_FLOAT_EQ(peak.input[500], 1.0f);
  EXPECT_FLOAT_EQ(peak.output[500], 0.5f);  // the level ratio is kept
  const AlignedSignals rms = align_by_xcorr(input, output, kNormalizeRms);
  double sum = 0;
  // At lag 0 nothing is trimmed, so all 2048 samples count towards the RMS.
  for (float v : input) sum += static_cast<double>(v) * v;
  EXPECT_NEAR(rms.scale, std::sqrt(sum / 2048), 1e-12);
  const AlignedSignals none = align_by_xcorr(input, output, kNormalizeNone);
  EXPECT_EQ(none.scale, 1.0);
  EXPECT_EQ(none.input, input);  // bit for bit
  EXPECT_EQ(none.output, output);
  // A mode that is none of the constants behaves like no normalisation.
  const AlignedSignals other = align_by_xcorr(input, output, 7);
  EXPECT_EQ(other.scale, 1.0);
  EXPECT_EQ(other.input, input);
}

TEST(Alignment, SilentInputIsLeftUnscaled) {
  const Samples zeros(256, 0.0f);
  const Samples out = noise(256, 5);
  for (int mode : {kNormalizePeak, kNormalizeRms, kNormalizeNone}) {
    const AlignedSignals r = align_by_xcorr(zeros, out, mode);
    EXPECT_EQ(r.scale, 1.0) << mode;
    // The expected length is taken from the result, because with silence all lags tie and the
    // trimming follows whichever lag wins.
    EXPECT_EQ(r.input, Samples(r.input.size(), 0.0f));
  }
}

TEST(Fft, ForwardUsesThePositiveKernelAndTheInverseRestores) {
  const std::size_t n = 16;
  ComplexBuffer delta(n);
  // An impulse at index 1 transforms to the kernel itself. At k = 4 of 16 the angle is a quarter
  // turn, so the result is +i here and would be -i with the opposite sign.
  delta[1] = 1.0;
  fft_radix2(delta, false);
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = 2 * std::numbers::pi * static_cast<double>(k) / n;
    EXPECT_NEAR(delta[k].real(), std::cos(angle), 1e-12);
    EXPECT_NEAR(delta[k].imag(), std::sin(angle), 1e-12) << "forward kernel is e^(+i...)";
  }
  ComplexBuffer x(64);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = {std::sin(0.3 * static_cast<double>(i)), 0.1 * static_cast<double>(i)};
  auto y = x;
  fft_radix2(y, false);
  // The inverse has to divide by the length itself; without that each value would come back 64
  // times too large.
  fft_radix2(y, true);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(std::abs(y[i] - x[i]), 0.0, 1e-12);
  // A length of one has no butterflies to run and must pass through unchanged.
  ComplexBuffer one{{3.0, -1.0}};
  fft_radix2(one, true);
  EXPECT_EQ(one[0], std::complex<double>(3.0, -1.0));
}

}  // namespace
}  // namespace oskelo::engine
