// The fit of the parametric amp model: one chain forward and backward pass over a 4,096-sample
// segment, one whole training step on a segment (forward, loss, backward), and the default fit
// (5 epochs x 100 iterations x batch 8 x 4,096 samples at 48 kHz) over ten seconds of a
// synthetic amp pair. One thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/amp_chain.h"
#include "engine/fit_driver.h"

namespace {

using namespace oskelo::engine;

constexpr int kRate = 48000;
constexpr std::size_t kSegment = 4096;

// A plucked-string-like signal and its response through a one-pole lowpass into a soft clip.
struct Pair {
  std::vector<float> input, output;
};

const Pair& amp_pair() {
  static const Pair pair = [] {
    Pair p;
    const std::size_t n = 10 * kRate;
    p.input.resize(n);
    p.output.resize(n);
    unsigned noise = 1;
    double state = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i % (kRate / 2)) / kRate;
      noise = noise * 1664525u + 1013904223u;
      const double x = 0.5 * std::exp(-4.0 * t) * std::sin(2 * M_PI * 196.0 * t) +
                       0.01 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
      state += 0.3 * (x - state);
      p.input[i] = static_cast<float>(x);
      p.output[i] = static_cast<float>(std::tanh(3.0 * state));
    }
    return p;
  }();
  return pair;
}

void BM_ChainForwardBackward4096(benchmark::State& state) {
  auto model = std::move(AmpModel::build(kRate, kFitStageCount, 1u)).value();
  const Pair& pair = amp_pair();
  Doubles x(pair.input.begin(), pair.input.begin() + kSegment);
  Doubles dy(kSegment, 1e-4);
  ChainCache cache;
  const Knobs knobs;
  for (auto _ : state) {
    auto y = model->forward(x, knobs, cache);
    auto dx = model->backward(dy, knobs, cache);
    if (!y || !dx) state.SkipWithError("chain pass failed");
    benchmark::DoNotOptimize(dx->data());
  }
}

void BM_TrainingStep4096(benchmark::State& state) {
  auto model = std::move(AmpModel::build(kRate, kFitStageCount, 1u)).value();
  const Pair& pair = amp_pair();
  SegmentStep step(kSegment);
  FitLoss loss;
  std::copy_n(pair.input.begin(), kSegment, step.input().begin());
  std::copy_n(pair.output.begin(), kSegment, step.target().begin());
  const Knobs knobs;
  for (auto _ : state) {
    auto l = step.run(*model, knobs, loss);
    if (!l) state.SkipWithError("training step failed");
    benchmark::DoNotOptimize(*l);
  }
}

void BM_DefaultFit(benchmark::State& state) {
  const Pair& pair = amp_pair();
  FitSettings s = std::move(clamp_fit_settings(kRate, 5, 100, 4096, 8, 0.002, 0, {0.75, 0.5, 0.5, 0.5, 0.7, 0.5}))
                      .value();
  s.seed = 1u;
  for (auto _ : state) {
    auto fit = train_amp_model(pair.input, kRate, pair.output, kRate, s);
    if (!fit) state.SkipWithError("fit failed");
    state.counters["first_loss"] = fit->first_loss;
    state.counters["best_epoch_loss"] = *std::min_element(fit->epoch_means.begin(), fit->epoch_means.end());
  }
}

BENCHMARK(BM_ChainForwardBackward4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TrainingStep4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DefaultFit)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
