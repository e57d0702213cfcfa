// Renders 10 s of 48 kHz audio through the standard WaveNet model on one thread and reports
// the real-time factor ("rtf": seconds of audio per second of compute) and the fraction of this
// processor's single-core multiply-add bound it reaches ("of_bound": the model's multiply-adds
// per second over what one core's FMA units do per second, measured here on a loop of
// independent multiply-adds).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/kernels.h"
#include "engine/wavenet_forward.h"
#include "engine/wavenet_model.h"

namespace {

using namespace oskelo::engine;

constexpr int kRate = 48000;
constexpr double kSeconds = 10.0;

const WaveNetModel& standard_model() {
  static const WaveNetModel model = [] {
    const std::string path = std::string(OSKELO_NAM_TESTDATA) + "/wavenet_a1_standard.nam";
    auto loaded = load_nam_model(path);
    if (!loaded) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), engine_error_detail(loaded.error()).c_str());
      std::exit(1);
    }
    return std::move(loaded).value();
  }();
  return model;
}

// Floating-point operations of one sample: two for every weight of every matrix product.
double flops_per_sample(const WaveNetModel& m) {
  auto stage = [](const ConvStage& s) { return 2.0 * s.out_channels * s.in_channels * s.kernel_size; };
  double f = 0.0;
  for (const WaveNetLayerArray& a : m.layer_arrays) {
    f += stage(a.rechannel) + stage(a.head_rechannel);
    for (const WaveNetLayer& l : a.layers) f += stage(l.conv) + stage(l.input_mixer) + stage(l.mixer_1x1);
  }
  if (m.head) {
    for (const HeadLayer& h : *m.head) f += stage(h.conv);
  }
  return f;
}

// Peak single-precision flops of one core: twelve independent chains of 8-lane multiply-adds,
// enough to keep two FMA units busy through their latency.
__attribute__((target("avx2,fma"))) double fma_peak_flops_avx2() {
  constexpr int kChains = 12;
  constexpr long kRounds = 20'000'000;
  __m256 acc[kChains];
  for (int c = 0; c < kChains; ++c) acc[c] = _mm256_set1_ps(static_cast<float>(c));
  const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
  const auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < kRounds; ++r) {
    for (int c = 0; c < kChains; ++c) acc[c] = _mm256_fmadd_ps(acc[c], a, b);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  float sink = 0.0f;
  for (int c = 0; c < kChains; ++c) sink += _mm256_cvtss_f32(acc[c]);
  benchmark::DoNotOptimize(sink);
  return 2.0 * 8.0 * kChains * static_cast<double>(kRounds) / seconds;
}

double fma_peak_flops() {
  static const double peak = avx2_kernels_supported() ? fma_peak_flops_avx2() : 0.0;
  return peak;
}

// A guitar-like test signal: a decaying pluck repeated, with a little noise.
const std::vector<float>& test_signal() {
  static const std::vector<float> signal = [] {
    std::vector<float> s(static_cast<std::size_t>(kSeconds * kRate));
    unsigned noise = 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double t = static_cast<double>(i % kRate) / kRate;
      noise = noise * 1664525u + 1013904223u;
      s[i] = static_cast<float>(0.4 * std::exp(-3.0 * t) * std::sin(2 * M_PI * 110.0 * t) +
                                1e-3 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
    }
    return s;
  }();
  return signal;
}

void render(benchmark::State& state, const Kernels& kernels) {
  const WaveNetModel& model = standard_model();
  const std::vector<float>& signal = test_signal();
  for (auto _ : state) {
    auto out = nam_forward(model, signal, true, kernels);
    if (!out) state.SkipWithError("forward pass failed");
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["rtf"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  // Both the bound and the model's rate in flops per second; the rate counter turns the total
  // into per-second, so the fraction is its total over the bound.
  if (const double peak = fma_peak_flops(); peak > 0.0) {
    state.counters["of_bound"] = benchmark::Counter(flops_per_sample(model) * static_cast<double>(signal.size()) / peak,
                                                    benchmark::Counter::kIsIterationInvariantRate);
  }
  state.counters["bound_gflops"] = fma_peak_flops() * 1e-9;
  state.SetLabel(kernels.name);
}

void BM_StandardWaveNet10s(benchmark::State& state) { render(state, best_kernels()); }
void BM_StandardWaveNet10sBaseline(benchmark::State& state) { render(state, generic_kernels()); }

BENCHMARK(BM_StandardWaveNet10s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_StandardWaveNet10sBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
