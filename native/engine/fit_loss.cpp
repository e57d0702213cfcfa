// The fit's loss. Per window size N every frame is Hann-windowed; the loss adds up the absolute
// differences of the STFT magnitudes of bins 0 .. N/2, and its gradient goes back through
// the same transform. The power-of-two path packs prediction and target of a frame into one
// complex transform (real and imaginary part), and the gradients of two frames into one
// inverse transform of their Hermitian transforms.
#include "engine/fit_loss.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine_error.h"
#include "engine/fma_clones.h"

namespace oskelo::engine {
namespace {

bool power_of_two(int n) { return n >= 1 && (n & (n - 1)) == 0; }

}  // namespace

// The transform and the frame loops are built twice, with fused multiply-add where the
// processor has it (OSKELO_FMA_CLONES).

StftPlan::StftPlan(int window_size, bool direct)
    : n_(std::max(window_size, 0)), fft_(!direct && power_of_two(window_size)) {
  const auto N = static_cast<std::size_t>(n_);
  window_.assign(N, 1.0);
  if (N > 1) {
    for (std::size_t k = 0; k < N; ++k) {
      window_[k] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(N - 1)));
    }
  }
  if (fft_) {
    int bits = 0;
    while ((std::size_t{1} << bits) < N) ++bits;
    bit_reverse_.resize(N);
    for (std::size_t i = 0; i < N; ++i) {
      std::uint32_t r = 0;
      for (int b = 0; b < bits; ++b) r |= static_cast<std::uint32_t>((i >> b) & 1u) << (bits - 1 - b);
      bit_reverse_[i] = r;
    }
    twiddles_.resize(N / 2);
    for (std::size_t j = 0; j < N / 2; ++j) {
      const double a = -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(N);
      twiddles_[j] = {std::cos(a), std::sin(a)};
    }
    z_.resize(N);
    g_.resize(N);
  } else if (N > 0) {
    cos_.resize(N);
    sin_.resize(N);
    for (std::size_t j = 0; j < N; ++j) {
      const double a = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(N);
      cos_[j] = std::cos(a);
      sin_[j] = std::sin(a);
    }
    z_.resize(N / 2 + 1);
    g_.resize(N / 2 + 1);
  }
  frame_p_.resize(N);
  frame_t_.resize(N);
  synth_a_.resize(N);
  synth_b_.resize(N);
}

// Radix-2 in place: bit-reversal permutation, then butterflies of growing span. The forward
// transform takes e^(-i...); the inverse e^(+i...) without the division by N.
OSKELO_FMA_CLONES void StftPlan::fft(Complex* d, bool inverse) const {
  const auto N = static_cast<std::size_t>(n_);
  if (N <= 1) return;
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t j = bit_reverse_[i];
    if (i < j) std::swap(d[i], d[j]);
  }
  const double sign = inverse ? -1.0 : 1.0;
  for (std::size_t half = 1; half < N; half <<= 1) {
    const std::size_t stride = N / (2 * half);
    for (std::size_t start = 0; start < N; start += 2 * half) {
      for (std::size_t k = 0; k < half; ++k) {
        const Complex w = twiddles_[k * stride];
        const double wi = sign * w.im;
        Complex& a = d[start + k];
        Complex& b = d[start + k + half];
        const double tr = b.re * w.re - b.im * wi;
        const double ti = b.re * wi + b.im * w.re;
        b = {a.re - tr, a.im - ti};
        a = {a.re + tr, a.im + ti};
      }
    }
  }
}

std::size_t StftPlan::frame_count(std::size_t n) const {
  const auto N = static_cast<std::size_t>(n_);
  const std::size_t hop = N >= 8 ? N / 4 : 1;
  return n >= N ? (n - N) / hop + 1 : 1;
}

// Bins 0 .. N/2 of one real frame by the direct sums.
void StftPlan::transform_direct(const double* frame, Complex* out) const {
  const auto N = static_cast<std::size_t>(n_);
  for (std::size_t b = 0; b <= N / 2; ++b) {
    double re = 0.0, im = 0.0;
    for (std::size_t k = 0; k < N; ++k) {
      const std::size_t j = (b * k) % N;
      re += frame[k] * cos_[j];
      im -= frame[k] * sin_[j];
    }
    out[b] = {re, im};
  }
}

// out[k] = sum over b = 0 .. N/2 of Re(g_b e^(+2 pi i b k / N)), by the direct sums.
void StftPlan::synthesis_direct(const Complex* g, double* out) const {
  const auto N = static_cast<std::size_t>(n_);
  for (std::size_t k = 0; k < N; ++k) {
    double s = 0.0;
    for (std::size_t b = 0; b <= N / 2; ++b) {
      const std::size_t j = (b * k) % N;
      s += g[b].re * cos_[j] - g[b].im * sin_[j];
    }
    out[k] = s;
  }
}

OSKELO_FMA_CLONES Result<double> StftPlan::evaluate(std::span<const float> p, std::span<const float> t, double eps,
                                      std::span<float> gradient) {
  if (p.size() != t.size() || gradient.size() != p.size()) return engine_error("loss: lengths differ");
  const std::size_t n = p.size();
  if (n == 0 || n_ < 1) return 0.0;
  const auto N = static_cast<std::size_t>(n_);
  const std::size_t hop = N >= 8 ? N / 4 : 1;
  const std::size_t frames = frame_count(n);
  const std::size_t bins = N / 2 + 1;
  acc_.assign(n, 0.0);

  double loss = 0.0;
  // Fills the windowed frame f of both signals into frame_p_ and frame_t_.
  auto load = [&](std::size_t f) {
    const std::size_t s = f * hop;
    for (std::size_t k = 0; k < N; ++k) {
      const std::size_t at = std::min(s + k, n - 1);
      frame_p_[k] = static_cast<double>(p[at]) * window_[k];
      frame_t_[k] = static_cast<double>(t[at]) * window_[k];
    }
  };
  // Adds bin b's loss and returns its gradient factor G_b.
  auto bin = [&](Complex P, Complex T) -> Complex {
    const double mp = std::sqrt(P.re * P.re + P.im * P.im + eps);
    const double mt = std::sqrt(T.re * T.re + T.im * T.im + eps);
    const double diff = mp - mt;
    loss += std::fabs(diff);
    const double scale = (diff >= 0.0 ? 1.0 : -1.0) / std::max(eps, mp);
    return {P.re * scale, P.im * scale};
  };
  auto spread = [&](std::size_t f, const double* synth) {
    const std::size_t s = f * hop;
    for (std::size_t k = 0; k < N; ++k) acc_[std::min(s + k, n - 1)] += window_[k] * synth[k];
  };

  if (fft_) {
    // Pairs of frames: the gradient transforms of frame f go into the real part of g_, those of
    // frame f + 1 into the imaginary part.
    for (std::size_t f = 0; f < frames; f += 2) {
      const std::size_t count = std::min<std::size_t>(2, frames - f);
      for (auto& v : g_) v = {0.0, 0.0};
      for (std::size_t pair = 0; pair < count; ++pair) {
        load(f + pair);
        for (std::size_t k = 0; k < N; ++k) z_[k] = {frame_p_[k], frame_t_[k]};
        fft(z_.data(), false);
        for (std::size_t b = 0; b < bins; ++b) {
          const Complex zb = z_[b];
          const Complex zc = z_[(N - b) % N];
          const Complex P{0.5 * (zb.re + zc.re), 0.5 * (zb.im - zc.im)};
          const Complex T{0.5 * (zb.im + zc.im), 0.5 * (zc.re - zb.re)};
          const Complex G = bin(P, T);
          // The Hermitian transform whose transform is Re(sum over b <= N/2 of G_b e^(+i...)).
          Complex lo = G, hi{0.0, 0.0};
          if (b == 0 || 2 * b == N) {
            lo = {G.re, 0.0};
          } else {
            lo = {0.5 * G.re, 0.5 * G.im};
            hi = {0.5 * G.re, -0.5 * G.im};
          }
          // Multiplying by i moves the second frame's transform into the imaginary part.
          auto add = [&](std::size_t at, Complex v) {
            if (pair == 0) {
              g_[at].re += v.re;
              g_[at].im += v.im;
            } else {
              g_[at].re -= v.im;
              g_[at].im += v.re;
            }
          };
          add(b, lo);
          if (b != 0 && 2 * b != N) add(N - b, hi);
        }
      }
      fft(g_.data(), true);
      for (std::size_t k = 0; k < N; ++k) {
        synth_a_[k] = g_[k].re;
        synth_b_[k] = g_[k].im;
      }
      spread(f, synth_a_.data());
      if (count == 2) spread(f + 1, synth_b_.data());
    }
  } else {
    for (std::size_t f = 0; f < frames; ++f) {
      load(f);
      transform_direct(frame_p_.data(), z_.data());
      transform_direct(frame_t_.data(), g_.data());
      for (std::size_t b = 0; b < bins; ++b) g_[b] = bin(z_[b], g_[b]);
      synthesis_direct(g_.data(), synth_a_.data());
      spread(f, synth_a_.data());
    }
  }

  const double norm = static_cast<double>(bins) * static_cast<double>(frames);
  for (std::size_t i = 0; i < n; ++i) gradient[i] += static_cast<float>(acc_[i] / norm);
  return loss / norm;
}

FitLoss::FitLoss(FitLossSettings settings) : settings_(std::move(settings)) {
  for (int w : settings_.window_sizes) plans_.emplace_back(w);
}

Result<double> FitLoss::evaluate(std::span<const float> prediction, std::span<const float> target,
                                 Samples& gradient) {
  if (prediction.size() != target.size()) return engine_error("loss: lengths differ");
  const std::size_t n = prediction.size();
  if (gradient.size() != n) gradient.resize(n);
  std::fill(gradient.begin(), gradient.end(), 0.0f);
  double sum = 0.0;
  const auto step = static_cast<float>(1.0 / static_cast<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(prediction[i]) - static_cast<double>(target[i]);
    gradient[i] += d >= 0.0 ? step : -step;
    sum += std::fabs(d);
  }
  double total = 0.0;
  for (StftPlan& plan : plans_) {
    OSK_TRY(const double l, plan.evaluate(prediction, target, settings_.eps, gradient));
    total += l;
  }
  const double frequency_term = plans_.empty() ? 0.0 : total / static_cast<double>(plans_.size());
  return frequency_term + (n == 0 ? 0.0 : sum / static_cast<double>(n));
}

Result<double> stft_l1_fft(std::span<const float> prediction, std::span<const float> target, int n, double eps,
                               std::span<float> gradient) {
  if (!power_of_two(n)) return engine_error("loss: transform size not a power of two");
  StftPlan plan(n);
  return plan.evaluate(prediction, target, eps, gradient);
}

Result<double> stft_l1_dft(std::span<const float> prediction, std::span<const float> target, int n, double eps,
                               std::span<float> gradient) {
  if (n < 1) return engine_error("loss: window size below 1");
  StftPlan plan(n, true);
  return plan.evaluate(prediction, target, eps, gradient);
}

// ---- TrainingSegments ----

Result<TrainingSegments> TrainingSegments::create(Samples input, Samples output, std::int32_t sample_rate,
                                                  std::int32_t seglen, std::optional<std::uint32_t> seed) {
  if (input.size() != output.size() || seglen < 1 || static_cast<std::size_t>(seglen) > input.size()) {
    return engine_error("segments: unequal signals or a segment length out of range");
  }
  return TrainingSegments(std::move(input), std::move(output), sample_rate, seglen,
                          seed ? *seed : random_device_seed());
}

void TrainingSegments::draw(std::span<float> input, std::span<float> output) {
  const auto len = static_cast<std::size_t>(seglen_);
  const std::size_t n = input_.size();
  std::size_t start = 0;
  if (len < n) start = std::uniform_int_distribution<std::size_t>(0, n - len)(gen_);
  std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(start), len, input.begin());
  std::copy_n(output_.begin() + static_cast<std::ptrdiff_t>(start), len, output.begin());
}

void TrainingSegments::release() {
  Samples().swap(input_);
  Samples().swap(output_);
  rate_ = 0;
}

}  // namespace oskelo::engine
