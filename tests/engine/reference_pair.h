// A known amp for the fitting tests: a one-pole lowpass into a soft clip, over a decaying tone
// with some noise (16 kHz).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace oskelo::engine::testing {

struct SignalPair {
  std::vector<float> input, output;
};

inline SignalPair reference_pair(std::size_t n, std::uint32_t seed = 5) {
  SignalPair p;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  double state = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i % 4000) / 16000.0;
    const double x = 0.6 * std::exp(-3.0 * t) * std::sin(2 * M_PI * 220.0 * t) + noise(gen);
    state += 0.25 * (x - state);
    p.input.push_back(static_cast<float>(x));
    p.output.push_back(static_cast<float>(std::tanh(2.5 * state)));
  }
  return p;
}

}  // namespace oskelo::engine::testing
