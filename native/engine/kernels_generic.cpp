// Forward-pass kernels for baseline x86-64 (SSE2, four lanes, separate multiply and add).
#include <emmintrin.h>

#include <cstddef>

#include "engine/kernels.h"

namespace oskelo::engine::kernels_sse2 {

using V = __m128;
// Four floats to a vector, so the two-vector time tile spans 8 frames here.
constexpr int kW = 4;
constexpr bool kPairTiles = false;  // 16 registers: one tile at a time

static inline V vzero() { return _mm_setzero_ps(); }
static inline V vset1(float v) { return _mm_set1_ps(v); }
static inline V vload(const float* p) { return _mm_loadu_ps(p); }
static inline void vstore(float* p, V v) { _mm_storeu_ps(p, v); }
static inline V vadd(V a, V b) { return _mm_add_ps(a, b); }
static inline V vsub(V a, V b) { return _mm_sub_ps(a, b); }
static inline V vmul(V a, V b) { return _mm_mul_ps(a, b); }
static inline V vdiv(V a, V b) { return _mm_div_ps(a, b); }
// SSE2 has no fused instruction: the product is rounded before the addition, so the last bits of a
// result can differ from those of the FMA tables.
static inline V vfma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
// When either operand is NaN, the SSE minimum and maximum return the second one, so the order of a
// and b matters.
static inline V vmin(V a, V b) { return _mm_min_ps(a, b); }
static inline V vmax(V a, V b) { return _mm_max_ps(a, b); }
static inline V vand(V a, V b) { return _mm_and_ps(a, b); }
static inline V vgt(V a, V b) { return _mm_cmpgt_ps(a, b); }
static inline V vge(V a, V b) { return _mm_cmpge_ps(a, b); }
static inline V visnan(V a) { return _mm_cmpunord_ps(a, a); }
// Merges bit by bit, so each mask lane must be all ones or all zeros, as vgt, vge and visnan give.
static inline V vselect(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
// floor for |x| < 2^31: truncate, then step down where truncation went up (negative fractions).
static inline V vfloor(V x) {
  V t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
  // For -1.5 the truncation gives -1, which is above x, so 1 is taken off and the result is -2.
  return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
}
// 2^n for integral n in [-126, 127].
static inline V vpow2i(V n) {
  // Adds the exponent bias and shifts the sum into the exponent field: n = 3 gives 130 << 23, the
  // bits of 8.0f.
  __m128i e = _mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(127));
  return _mm_castsi128_ps(_mm_slli_epi32(e, 23));
}

#include "engine/kernels_impl.inc"

}  // namespace oskelo::engine::kernels_sse2

namespace oskelo::engine {

const Kernels& generic_kernels() {
  static constexpr Kernels table{"sse2", &kernels_sse2::matrix, &kernels_sse2::matrix_activate,
                                 &kernels_sse2::activate,
                                 &kernels_sse2::gate, &kernels_sse2::accumulate};
  return table;
}

bool avx2_kernels_supported() {
  // Both features are needed, since the AVX2 kernels are compiled for the two together. The answer
  // is kept after the first call.
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported;
}

bool avx512_kernels_supported() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  return supported;
}

const Kernels& best_kernels() {
  // The widest set is asked for first: processors with AVX-512 generally have AVX2 too, and the
  // other order would hide the faster table from them.
  if (avx512_kernels_supported()) return avx512_kernels();
  return avx2_kernels_supported() ? avx2_kernels() : generic_kernels();
}

}  // namespace oskelo::engine
