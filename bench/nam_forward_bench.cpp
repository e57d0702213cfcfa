// Renders 10 s of 48 kHz audio through the standard WaveNet model (the tree's test data, or the
// file --model=PATH names) on one thread and reports how close it comes to what the core could
// do at best:
//   rtf             seconds of audio per second of compute;
//   flops_per_sample  two for every weight of every matrix product of the model: the work a
//                   sample takes when nothing but multiply-adds is counted;
//   peak_gflops     the core's multiply-add peak for the kernels' vector width (eight-lane
//                   FMA for the AVX2 and baseline tables, sixteen-lane for AVX-512: a core with
//                   a full-width AVX-512 unit does twice the flops, and the bound must say so),
//                   measured here on independent FMA chains right before and right after
//                   each repetition, the better of the two: so the bound moves with the load
//                   the machine is under while the repetition runs;
//   bound_rtf       the real-time factor at that peak: peak / (flops_per_sample * 48000);
//   of_bound        rtf / bound_rtf, the fraction of the bound reached.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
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

// The model file: the tree's standard model, or the one --model=PATH names.
std::string g_model_path = OSKELO_BENCH_MODEL;

const WaveNetModel& bench_model() {
  static const WaveNetModel model = [] {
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

// Twelve independent chains of multiply-adds, enough to keep two FMA units busy through their
// latency; about 5 ms a burst at eight lanes.
constexpr int kChains = 12;
constexpr long kRounds = 2'000'000;

__attribute__((target("avx2,fma"))) double fma_burst_flops_8() {
  __m256 acc[kChains];
  for (int c = 0; c < kChains; ++c) acc[c] = _mm256_set1_ps(static_cast<float>(c));
  const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
  const auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < kRounds; ++r) {
#pragma GCC unroll 12
    for (int c = 0; c < kChains; ++c) acc[c] = _mm256_fmadd_ps(acc[c], a, b);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  float sink = 0.0f;
  for (int c = 0; c < kChains; ++c) sink += _mm256_cvtss_f32(acc[c]);
  benchmark::DoNotOptimize(sink);
  return 2.0 * 8.0 * kChains * static_cast<double>(kRounds) / seconds;
}

__attribute__((target("avx512f"))) double fma_burst_flops_16() {
  __m512 acc[kChains];
  for (int c = 0; c < kChains; ++c) acc[c] = _mm512_set1_ps(static_cast<float>(c));
  const __m512 a = _mm512_set1_ps(0.999999f), b = _mm512_set1_ps(1e-7f);
  const auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < kRounds; ++r) {
#pragma GCC unroll 12
    for (int c = 0; c < kChains; ++c) acc[c] = _mm512_fmadd_ps(acc[c], a, b);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  float sink = 0.0f;
  for (int c = 0; c < kChains; ++c) sink += _mm512_cvtss_f32(acc[c]);
  benchmark::DoNotOptimize(sink);
  return 2.0 * 16.0 * kChains * static_cast<double>(kRounds) / seconds;
}

// The best of a few bursts at the width of the table's vectors: a burst the scheduler
// interrupted says nothing about the core.
double fma_peak_flops(const Kernels& kernels) {
  if (!avx2_kernels_supported()) return 0.0;
  const bool wide = &kernels == &avx512_kernels();
  double best = 0.0;
  for (int i = 0; i < 4; ++i) best = std::max(best, wide ? fma_burst_flops_16() : fma_burst_flops_8());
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
  const double before = fma_peak_flops(kernels);
  for (auto _ : state) {
    auto out = nam_forward(model, signal, true, kernels);
    if (!out) state.SkipWithError("forward pass failed");
    benchmark::DoNotOptimize(out->data());
  }
  const double peak = std::max(before, fma_peak_flops(kernels));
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
// The AVX2 table beside the best one, where the best is wider.
void BM_StandardWaveNet10sAvx2(benchmark::State& state) {
  if (!avx2_kernels_supported() || &best_kernels() == &avx2_kernels()) {
    state.SkipWithError("the AVX2 table is not a second choice here");
    return;
  }
  render(state, avx2_kernels());
}

BENCHMARK(BM_StandardWaveNet10s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_StandardWaveNet10sBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_StandardWaveNet10sAvx2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

// The benchmark library's own main under another name, so that ours can take --model first.
#define main run_benchmarks
BENCHMARK_MAIN();
#undef main

int main(int argc, char** argv) {
  // --model=PATH is ours; every other argument is the benchmark library's.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i > 0 && arg.rfind("--model=", 0) == 0) {
      g_model_path = arg.substr(8);
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  return run_benchmarks(static_cast<int>(args.size()) - 1, args.data());
}
