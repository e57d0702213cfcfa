// The forward pass allocates nothing per sample: its allocation count does not grow with the
// signal. The fit takes its buffers once: a training step on a segment allocates nothing, and
// a fit's allocation count does not grow with its iterations or epochs. This binary replaces
// the global allocation functions to count every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/fit_driver.h"
#include "engine/kernels.h"
#include "engine/wavenet_forward.h"
#include "naive_wavenet.h"
#include "reference_pair.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace oskelo::engine {
namespace {

long allocations_of_run(const WaveNetModel& model, const Samples& signal, const Kernels& k) {
  const long before = g_allocations.load();
  auto out = nam_forward(model, signal, true, k);
  const long after = g_allocations.load();
  EXPECT_TRUE(out.ok());
  return after - before;
}

TEST(ForwardAllocations, DoNotGrowWithTheSignal) {
  const testing::HeadShape head{4, 2, 1};
  const WaveNetModel model = testing::generated_model(
      {{1, 16, 8, 3, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}},
       {16, 8, 1, 3, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}, ActivationKind::tanh, true}},
      &head, 0.02f, 3);
  std::vector<const Kernels*> tables{&generic_kernels()};
  if (avx2_kernels_supported()) tables.push_back(&avx2_kernels());
  if (avx512_kernels_supported()) tables.push_back(&avx512_kernels());
  for (const Kernels* k : tables) {
    const long short_run = allocations_of_run(model, Samples(100, 0.1f), *k);
    const long long_run = allocations_of_run(model, Samples(5000, 0.1f), *k);
    EXPECT_GT(short_run, 0) << "the counter is not in place";
    EXPECT_EQ(long_run, short_run) << k->name;
  }
}

// One segment, and as many side by side as a chain pass takes (the fit's batches), with a
// padding lane when there are several.
TEST(FitAllocations, ATrainingStepAllocatesNothing) {
  auto model = std::move(AmpModel::build(48000, kFitStageCount, 1u)).value();
  const testing::SignalPair pair = testing::reference_pair(2048);
  FitLoss loss;
  const Knobs knobs;
  for (const std::size_t lanes : {std::size_t{1}, chain_lanes()}) {
    SegmentStep step(2048, lanes);
    for (std::size_t l = 0; l < lanes; ++l) {
      std::copy(pair.input.begin(), pair.input.end(), step.input(l).begin());
      std::copy(pair.output.begin(), pair.output.end(), step.target(l).begin());
    }
    const std::size_t used = lanes > 1 ? lanes - 1 : 1;
    std::vector<double> losses(lanes);
    ASSERT_TRUE(step.run_lanes(*model, knobs, loss, used, losses).ok());  // the first run sizes the caches
    const long before = g_allocations.load();
    ASSERT_TRUE(step.run_lanes(*model, knobs, loss, used, losses).ok());
    model->registry().adam_step({}, 1);
    EXPECT_EQ(g_allocations.load() - before, 0) << lanes << " lanes";
  }
}

TEST(FitAllocations, DoNotGrowWithIterationsOrEpochs) {
  const testing::SignalPair pair = testing::reference_pair(3000);
  auto allocations = [&](int epochs, int iterations) {
    FitSettings s = std::move(clamp_fit_settings(16000, epochs, iterations, 512, 2, 0.01, 0, {})).value();
    s.seed = 4u;
    const long before = g_allocations.load();
    EXPECT_TRUE(train_amp_model(pair.input, 16000, pair.output, 16000, s).ok());
    return g_allocations.load() - before;
  };
  const long small = allocations(2, 2);
  EXPECT_GT(small, 0) << "the counter is not in place";
  EXPECT_EQ(allocations(2, 9), small);
  EXPECT_EQ(allocations(6, 9), small);
}

}  // namespace
}  // namespace oskelo::engine
