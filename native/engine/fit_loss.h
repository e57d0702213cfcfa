// The loss of the fit (mean absolute error in time plus a multi-resolution STFT magnitude
// error) with its gradient, and the random training segments it is evaluated on.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "engine/fit_params.h"
#include "base/wiping_allocator.h"
#include "engine/samples.h"
#include "base/result.h"

namespace oskelo::engine {

struct FitLossSettings {
  std::vector<int> window_sizes{128, 512, 2048};
  double eps = 1e-9;
};

// The working storage of one window size: the Hann window, the transform tables and the
// scratch of a frame. Built once per fit.
class StftPlan {
 public:
  // The transform for a power-of-two size unless `direct` asks for the direct sums.
  explicit StftPlan(int window_size, bool direct = false);
  int size() const { return n_; }
  bool uses_fft() const { return fft_; }

  // The loss of this window size over prediction and target (equal lengths), adding its
  // gradient with regard to the prediction into `gradient`.
  Result<double> evaluate(std::span<const float> prediction, std::span<const float> target, double eps,
                          std::span<float> gradient);

 private:
  struct Complex {
    double re;
    double im;
  };
  void fft(Complex* data, bool inverse) const;
  std::size_t frame_count(std::size_t n) const;
  void transform_direct(const double* frame, Complex* out) const;
  void synthesis_direct(const Complex* g, double* out) const;

  int n_;
  bool fft_;
  std::vector<double> window_;
  std::vector<std::uint32_t> bit_reverse_;
  std::vector<Complex> twiddles_;  // e^(-2 pi i j / N), j < N / 2
  std::vector<double> cos_, sin_;  // the direct path's tables, index (b k) mod N
  std::vector<Complex> z_, g_;
  Doubles frame_p_, frame_t_, synth_a_, synth_b_;
  Doubles acc_;
};

// The loss of the fit with every window size's plan.
class FitLoss {
 public:
  explicit FitLoss(FitLossSettings settings = {});
  // Resizes `gradient` to the prediction's length, zeroes it and adds the loss's gradient.
  Result<double> evaluate(std::span<const float> prediction, std::span<const float> target, Samples& gradient);

 private:
  FitLossSettings settings_;
  std::vector<StftPlan> plans_;
};

// One window size through the transform (N a power of two) or the direct sums (any N >= 1);
// the two agree to rounding. The FFT form fails for an N that is not a power of two.
Result<double> stft_l1_fft(std::span<const float> prediction, std::span<const float> target, int n, double eps,
                               std::span<float> gradient);
Result<double> stft_l1_dft(std::span<const float> prediction, std::span<const float> target, int n, double eps,
                               std::span<float> gradient);

// Random segments of an aligned signal pair, drawn with a generator of their own.
class TrainingSegments {
 public:
  // The two signals must be equally long and seglen at least 1 and at most their length.
  static Result<TrainingSegments> create(Samples input, Samples output, std::int32_t sample_rate,
                                         std::int32_t seglen, std::optional<std::uint32_t> seed = std::nullopt);

  // Copies the pair at a uniform random start in [0, n - seglen] into the two buffers
  // (seglen values each).
  void draw(std::span<float> input, std::span<float> output);
  std::size_t length() const { return input_.size(); }
  std::int32_t segment_length() const { return seglen_; }
  std::int32_t sample_rate() const { return rate_; }
  void release();

 private:
  TrainingSegments(Samples in, Samples out, std::int32_t rate, std::int32_t seglen, std::uint32_t seed)
      : input_(std::move(in)), output_(std::move(out)), rate_(rate), seglen_(seglen), gen_(seed) {}
  Samples input_;
  Samples output_;
  std::int32_t rate_;
  std::int32_t seglen_;
  std::mt19937 gen_;
};

}  // namespace oskelo::engine
