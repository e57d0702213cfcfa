// Renders 10 s of 48 kHz audio through a WaveNet model of the standard architecture on one
// thread and reports how close it comes to what the core could do at best:
//   rtf             seconds of audio per second of compute;
//   flops_per_sample  two for every weight of every matrix product of the model: the work a
//                   sample takes when nothing but multiply-adds is counted;
//   peak_gflops     the core's multiply-add peak for the kernels' vector width (eight-lane
//                   FMA), measured here on independent FMA chains right before and right after
//                   each repetition, the better of the two: so the bound moves with the load
//                   the machine is under while the repetition runs;
//   bound_rtf       the real-time factor at that peak: peak / (flops_per_sample * 48000);
//   of_bound        rtf / bound_rtf, the fraction of the bound reached.
// The model is generated (the standard shape with seeded weights) unless --nam_model=PATH
// names a model file; the weights do not change the work.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/kernels.h"
#include "engine/wavenet_forward.h"
#include "engine/wavenet_model.h"
#include "naive_wavenet.h"

namespace {

using namespace oskelo::engine;

constexpr int kRate = 48000;
constexpr double kSeconds = 10.0;

std::string g_model_path;  // --nam_model

// Two arrays of kernel 3 over dilations 1 .. 512: 16 channels with a head of 8, then 8
// channels with a head of 1; tanh, no gating, no head network.
WaveNetModel standard_shape() {
  const std::vector<int> dilations{1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
  testing::ArraySpec first{1, 16, 8, 3, dilations};
  first.head_bias = false;
  const testing::ArraySpec second{16, 8, 1, 3, dilations};
  return testing::generated_model({first, second}, nullptr, 0.02f, 1);
}

const WaveNetModel& bench_model() {
  static const WaveNetModel model = [] {
    if (g_model_path.empty()) return standard_shape();
    auto loaded = load_nam_model(g_model_path);
    if (!loaded) {
      std::fprintf(stderr, "cannot load %s: %s\n", g_model_path.c_str(), engine_error_detail(loaded.error()).c_str());
      std::exit(1);
    }
    return std::move(loaded).value();
  }();
  return model;
}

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

// Twelve independent chains of 8-lane multiply-adds, enough to keep two FMA units busy through
// their latency; about 5 ms a burst.
__attribute__((target("avx2,fma"))) double fma_burst_flops() {
  constexpr int kChains = 12;
  constexpr long kRounds = 2'000'000;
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

// The best of a few bursts: a burst the scheduler interrupted says nothing about the core.
double fma_peak_flops() {
  if (!avx2_kernels_supported()) return 0.0;
  double best = 0.0;
  for (int i = 0; i < 4; ++i) best = std::max(best, fma_burst_flops());
  return best;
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
  const WaveNetModel& model = bench_model();
  const std::vector<float>& signal = test_signal();
  const double before = fma_peak_flops();
  for (auto _ : state) {
    auto out = nam_forward(model, signal, true, kernels);
    if (!out) state.SkipWithError("forward pass failed");
    benchmark::DoNotOptimize(out->data());
  }
  const double peak = std::max(before, fma_peak_flops());
  const double flops = flops_per_sample(model);
  state.counters["rtf"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["flops_per_sample"] = flops;
  if (peak > 0.0) {
    const double bound_rtf = peak / (flops * kRate);
    state.counters["peak_gflops"] = peak * 1e-9;
    state.counters["bound_rtf"] = bound_rtf;
    // rtf / bound_rtf: the rate counter divides by the seconds per iteration.
    state.counters["of_bound"] = benchmark::Counter(kSeconds / bound_rtf, benchmark::Counter::kIsIterationInvariantRate);
  }
  state.SetLabel(kernels.name);
}

void BM_StandardWaveNet10s(benchmark::State& state) { render(state, best_kernels()); }
void BM_StandardWaveNet10sBaseline(benchmark::State& state) { render(state, generic_kernels()); }

BENCHMARK(BM_StandardWaveNet10s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_StandardWaveNet10sBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  // Takes out --nam_model=PATH; the rest is the benchmark library's.
  std::vector<char*> rest;
  constexpr const char* kFlag = "--nam_model=";
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
      g_model_path = argv[i] + std::strlen(kFlag);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
