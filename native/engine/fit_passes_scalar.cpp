// The fit's pass kernels one lane at a time, for every x86-64 processor.
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/fit_passes_tables.h"

namespace oskelo::engine::passes_scalar {

using V = double;
using I = std::int64_t;
constexpr std::size_t W = 1;

static inline V vload(const double* p) { return *p; }
static inline void vstore(double* p, V v) { *p = v; }

#include "engine/fit_math_impl.inc"
#include "engine/fit_passes_impl.inc"

}  // namespace oskelo::engine::passes_scalar

namespace oskelo::engine {

const PassTable& scalar_pass_table() {
  using namespace passes_scalar;
  static constexpr PassTable table{"scalar", W, {layouts_of<1>(), layouts_of<2>(), layouts_of<4>()}, &split_drive_lanes};
  return table;
}

}  // namespace oskelo::engine
