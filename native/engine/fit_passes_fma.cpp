// The fit's pass kernels one lane at a time, with fused multiply-add: each link of a recursion
// is one fused operation instead of a multiply and an add, which shortens the chains the
// passes wait on. Chosen at run time; only this file's own functions follow the target switch
// (the headers come first), so no shared inline function gets FMA code.
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/fit_passes_tables.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("fma")
#endif

namespace oskelo::engine::passes_fma {

using V = double;
using I = std::int64_t;
constexpr std::size_t W = 1;

static inline V vload(const double* p) { return *p; }
static inline void vstore(double* p, V v) { *p = v; }

#include "engine/fit_math_impl.inc"
#include "engine/fit_passes_impl.inc"

}  // namespace oskelo::engine::passes_fma

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace oskelo::engine {

const PassTable& fma_pass_table() {
  using namespace passes_fma;
  static constexpr PassTable table{"fma", W, {layouts_of<1>(), layouts_of<2>(), layouts_of<4>()}, &split_drive_lanes};
  return table;
}

}  // namespace oskelo::engine
