// The fit's pass kernels four lanes a vector, for processors with AVX2 and FMA; chosen at run
// time. Only this file's own functions follow the target switch (the headers come first), so
// no shared inline function gets AVX2 code.
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/fit_passes_tables.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace oskelo::engine::passes_avx2 {

typedef double V __attribute__((vector_size(32)));
typedef std::int64_t I __attribute__((vector_size(32)));
constexpr std::size_t W = 4;

static inline V vload(const double* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
static inline void vstore(double* p, V v) { __builtin_memcpy(p, &v, sizeof v); }

#include "engine/fit_math_impl.inc"
#include "engine/fit_passes_impl.inc"

}  // namespace oskelo::engine::passes_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace oskelo::engine {

const PassTable& avx2_pass_table() {
  using namespace passes_avx2;
  static constexpr PassTable table{"avx2", W, {layouts_of<1>(), layouts_of<2>(), layouts_of<4>()}, &split_drive_lanes};
  return table;
}

}  // namespace oskelo::engine
