// Renders the built-in reference capture (15.94 s at 48 kHz) through standard-size models with
// the container runner on one thread: the whole call, reading and checking the file included.
// Reports the real-time factor ("rtf") and the peak heap of one render ("peak_MiB": the most
// bytes the process held at once during the render, above what it held before it). Then one
// whole conversion job (operation 41's) with the default fit settings: render, fit, seal, file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "model_fixtures.h"
#include "nam/capture_jobs.h"
#include "nam/work_folders.h"
#include "nam/container_runner.h"
#include "nam/reference_capture.h"
#include "nam/renderers.h"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_allocation(void* p) {
  if (!p) return;
  const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void* counted_malloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  note_allocation(p);
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

// Heap held during `fn` beyond what was held before it, in MiB.
template <class Fn>
double peak_mib(Fn&& fn) {
  const std::int64_t before = g_live.load();
  g_peak.store(before);
  fn();
  return static_cast<double>(g_peak.load() - before) / (1024.0 * 1024.0);
}

const oskelo::nam::MonoSamples& reference() {
  static const oskelo::nam::MonoSamples decoded = [] {
    auto r = oskelo::nam::decode_reference_wav();
    if (!r) {
      std::fprintf(stderr, "the reference capture does not decode: %s\n", r.error().message.c_str());
      std::exit(1);
    }
    return std::move(r).value();
  }();
  return decoded;
}

const std::string& standard_container_path() {
  static const oskelo::nam::testing::TempFolder dir;
  static const std::string path = dir.write("standard_container.nam", oskelo::nam::testing::standard_container_file());
  return path;
}

const std::string kStandardWaveNet = std::string(OSKELO_NAM_TESTDATA) + "/wavenet_a1_standard.nam";

void render(benchmark::State& state, const std::string& model) {
  const auto& x = reference();
  double peak = 0;
  for (auto _ : state) {
    peak = peak_mib([&] {
      auto r = oskelo::nam::run_container_model(x.samples.data(), x.samples.size(), x.rate, model);
      if (!r) state.SkipWithError(("the container runner refused the model: " + r.error().message).c_str());
      benchmark::DoNotOptimize(r);
    });
  }
  const double seconds = static_cast<double>(oskelo::nam::kReferenceCaptureSamples) / oskelo::nam::kReferenceCaptureRate;
  state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = peak;
}

void BM_ContainerRunnerStandardWaveNet(benchmark::State& state) { render(state, kStandardWaveNet); }
void BM_ContainerRunnerStandardContainer(benchmark::State& state) { render(state, standard_container_path()); }

// The renderer as the import jobs call it: architecture probe, decoding the reference, the run.
void BM_RenderOverReferenceStandardContainer(benchmark::State& state) {
  const std::string& model = standard_container_path();
  double peak = 0;
  for (auto _ : state) {
    peak = peak_mib([&] {
      auto r = oskelo::nam::render_nam_over_reference(model);
      if (!r) state.SkipWithError(("render failed: " + r.error().message).c_str());
      benchmark::DoNotOptimize(r);
    });
  }
  state.counters["peak_MiB"] = peak;
}

// Operation 41's job with the default settings over the standard WaveNet model: one run.
void BM_ConvertStandardModelDefaults(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    peak = peak_mib([&] {
      oskelo::nam::CaptureJob job;
      job.model_path = kStandardWaveNet;
      auto r = oskelo::nam::convert_model_to_file(job);
      if (!r) {
        state.SkipWithError(("conversion failed: " + r.error().message).c_str());
        return;
      }
      (void)oskelo::nam::remove_work_dir(std::filesystem::path(r->output_path).parent_path());
    });
  }
  state.counters["peak_MiB"] = peak;
}

BENCHMARK(BM_ContainerRunnerStandardWaveNet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ContainerRunnerStandardContainer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RenderOverReferenceStandardContainer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConvertStandardModelDefaults)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

void* operator new(std::size_t n) { return counted_malloc(n); }
void* operator new[](std::size_t n) { return counted_malloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

BENCHMARK_MAIN();
