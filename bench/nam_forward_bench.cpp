// Renders 10 s of 48 kHz audio through the standard WaveNet model (the tree's test data, or the
// file --model=PATH names) on one thread and reports the real-time factor ("rtf": seconds of
// audio per second of compute).
#include <benchmark/benchmark.h>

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

const WaveNetModel& standard_model() {
  static const WaveNetModel model = [] {
    const std::string& path = g_model_path;
    auto loaded = load_nam_model(path);
    if (!loaded) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), engine_error_detail(loaded.error()).c_str());
      std::exit(1);
    }
    return std::move(loaded).value();
  }();
  return model;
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
  state.SetLabel(kernels.name);
}

void BM_StandardWaveNet10s(benchmark::State& state) { render(state, best_kernels()); }
void BM_StandardWaveNet10sBaseline(benchmark::State& state) { render(state, generic_kernels()); }

BENCHMARK(BM_StandardWaveNet10s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_StandardWaveNet10sBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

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
