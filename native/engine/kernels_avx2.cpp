// Forward-pass kernels for processors with AVX2 and FMA (eight lanes, fused multiply-add),
// chosen at run time; the rest of the build stays baseline x86-64.
#include <immintrin.h>

#include <cstddef>

#include "engine/kernels.h"

// Everything defined below is compiled for AVX2 and FMA. Only this file's own functions follow
// (the standard headers are included above), so no shared inline function gets AVX2 code.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace oskelo::engine::kernels_avx2 {

using V = __m256;
constexpr int kW = 8;
constexpr bool kPairTiles = false;  // 16 registers: one tile at a time

static inline V vzero() { return _mm256_setzero_ps(); }
static inline V vset1(float v) { return _mm256_set1_ps(v); }
static inline V vload(const float* p) { return _mm256_loadu_ps(p); }
static inline void vstore(float* p, V v) { _mm256_storeu_ps(p, v); }
static inline V vadd(V a, V b) { return _mm256_add_ps(a, b); }
static inline V vsub(V a, V b) { return _mm256_sub_ps(a, b); }
static inline V vmul(V a, V b) { return _mm256_mul_ps(a, b); }
static inline V vdiv(V a, V b) { return _mm256_div_ps(a, b); }
static inline V vfma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
static inline V vmin(V a, V b) { return _mm256_min_ps(a, b); }
static inline V vmax(V a, V b) { return _mm256_max_ps(a, b); }
static inline V vand(V a, V b) { return _mm256_and_ps(a, b); }
static inline V vgt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
static inline V vge(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
static inline V visnan(V a) { return _mm256_cmp_ps(a, a, _CMP_UNORD_Q); }
static inline V vselect(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }
static inline V vfloor(V x) { return _mm256_floor_ps(x); }
// 2^n for integral n in [-126, 127].
static inline V vpow2i(V n) {
  __m256i e = _mm256_add_epi32(_mm256_cvttps_epi32(n), _mm256_set1_epi32(127));
  return _mm256_castsi256_ps(_mm256_slli_epi32(e, 23));
}

#include "engine/kernels_impl.inc"

}  // namespace oskelo::engine::kernels_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Baseline code from here on: only the table of addresses.

namespace oskelo::engine {

const Kernels& avx2_kernels() {
  static constexpr Kernels table{"avx2", &kernels_avx2::matrix, &kernels_avx2::matrix_activate,
                                 &kernels_avx2::activate,
                                 &kernels_avx2::gate, &kernels_avx2::accumulate};
  return table;
}

}  // namespace oskelo::engine

