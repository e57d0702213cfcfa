// The forward pass allocates nothing per sample: its allocation count does not grow with the
// signal. This binary replaces the global allocation functions to count every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/kernels.h"
#include "engine/wavenet_forward.h"
#include "naive_wavenet.h"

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
  for (const Kernels* k : tables) {
    const long short_run = allocations_of_run(model, Samples(100, 0.1f), *k);
    const long long_run = allocations_of_run(model, Samples(5000, 0.1f), *k);
    EXPECT_GT(short_run, 0) << "the counter is not in place";
    EXPECT_EQ(long_run, short_run) << k->name;
  }
}

}  // namespace
}  // namespace oskelo::engine
