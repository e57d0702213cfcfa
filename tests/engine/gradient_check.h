// Helpers of the gradient checks: a central difference over one value, a comparison that
// names what it compares, and repeatable test signals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <span>
#include <string>

#include "engine/fit_params.h"

namespace oskelo::engine::testing {

// (f(v + h) - f(v - h)) / 2h, with v restored afterwards.
template <class F>
double central_difference(F&& f, double& v, double h) {
  const double original = v;
  v = original + h;
  const double up = f();
  v = original - h;
  const double down = f();
  v = original;
  return (up - down) / (2.0 * h);
}

// Analytic against numeric within rel * max(|a|, |n|) + abs.
inline void expect_gradient(double analytic, double numeric, double rel, double abs, const std::string& what) {
  const double bound = rel * std::max(std::fabs(analytic), std::fabs(numeric)) + abs;
  EXPECT_LE(std::fabs(analytic - numeric), bound) << what << ": analytic " << analytic << ", numeric " << numeric;
}

// A signal of n values: a few sines and some noise, about 0.5 at most.
inline Doubles test_signal(std::size_t n, unsigned seed, double level = 0.5) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> noise(-0.1, 0.1);
  Doubles x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    x[i] = level * (0.6 * std::sin(0.07 * t) + 0.3 * std::sin(0.31 * t + 1.0)) + level * noise(gen);
  }
  return x;
}

// Weights of the probe L = sum of w[i] * y[i], so that dL/dy = w.
inline Doubles probe_weights(std::size_t n, unsigned seed) { return test_signal(n, seed + 1000, 1.0); }

inline double dot(const Doubles& a, std::span<const double> b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

struct Tolerance {
  double rel = 1e-6;
  double abs = 1e-9;
  double step = 1e-6;
};

// Checks the gradients a block's backward pass added into `registry` and its input gradient
// against central differences of the probe L = w . y. `forward` runs the block over `x` and
// gives y; `backward` takes dL/dy and gives dL/dx. Entries for which `skip` holds are left
// out (parameters that by design receive no gradient).
template <class Forward, class Backward, class Skip>
void check_gradients(ParameterRegistry& registry, Doubles& x, Forward forward, Backward backward,
                     Tolerance params, Tolerance input, Skip skip) {
  registry.zero_gradients();
  const std::span<const double> y0 = forward();
  const Doubles w = probe_weights(y0.size(), 7);
  const auto dx_span = backward(w);
  const Doubles dx(dx_span.begin(), dx_span.end());
  auto probe = [&] { return dot(w, forward()); };
  for (ParameterEntry& e : registry) {
    if (skip(e)) continue;
    for (std::size_t i = 0; i < e.size(); ++i) {
      const double numeric = central_difference(probe, e.values[i], params.step);
      expect_gradient(e.gradient[i], numeric, params.rel, params.abs,
                      "parameter " + std::to_string(e.id) + "[" + std::to_string(i) + "]");
    }
  }
  for (std::size_t i = 0; i < x.size(); i += std::max<std::size_t>(1, x.size() / 16)) {
    const double numeric = central_difference(probe, x[i], input.step);
    expect_gradient(dx[i], numeric, input.rel, input.abs, "input[" + std::to_string(i) + "]");
  }
}

template <class Forward, class Backward>
void check_gradients(ParameterRegistry& registry, Doubles& x, Forward forward, Backward backward,
                     Tolerance params, Tolerance input) {
  check_gradients(registry, x, forward, backward, params, input, [](const ParameterEntry&) { return false; });
}

}  // namespace oskelo::engine::testing
