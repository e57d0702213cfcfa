// Forward-pass kernels for processors with AVX-512 (sixteen lanes and 32 vector registers),
// chosen at run time; the rest of the build stays baseline x86-64. Where the core splits a
// 16-lane operation into two halves the multiply-add rate is that of AVX2, but every load,
// broadcast and loop step serves twice the frames, and twice the registers keep more
// accumulators in flight.
#include <immintrin.h>

#include <cstddef>

#include "engine/kernels.h"

// Everything defined below is compiled for AVX-512 F and DQ. Only this file's own functions
// follow (the standard headers are included above), so no shared inline function gets AVX-512
// code.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
#endif

namespace oskelo::engine::kernels_avx512 {

using V = __m512;
constexpr int kW = 16;
// 32 registers: the two 4-row tiles of an 8-row matrix run as one (16 accumulators).
constexpr bool kPairTiles = true;

static inline V vzero() { return _mm512_setzero_ps(); }
static inline V vset1(float v) { return _mm512_set1_ps(v); }
static inline V vload(const float* p) { return _mm512_loadu_ps(p); }
static inline void vstore(float* p, V v) { _mm512_storeu_ps(p, v); }
static inline V vadd(V a, V b) { return _mm512_add_ps(a, b); }
static inline V vsub(V a, V b) { return _mm512_sub_ps(a, b); }
static inline V vmul(V a, V b) { return _mm512_mul_ps(a, b); }
static inline V vdiv(V a, V b) { return _mm512_div_ps(a, b); }
static inline V vfma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
static inline V vmin(V a, V b) { return _mm512_min_ps(a, b); }
static inline V vmax(V a, V b) { return _mm512_max_ps(a, b); }
static inline V vand(V a, V b) { return _mm512_and_ps(a, b); }
// Comparisons give lanes of all ones or all zeros, as the shared bodies expect.
static inline V vmask(__mmask16 m) { return _mm512_castsi512_ps(_mm512_movm_epi32(m)); }
static inline V vgt(V a, V b) { return vmask(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ)); }
static inline V vge(V a, V b) { return vmask(_mm512_cmp_ps_mask(a, b, _CMP_GE_OQ)); }
static inline V visnan(V a) { return vmask(_mm512_cmp_ps_mask(a, a, _CMP_UNORD_Q)); }
static inline V vselect(V mask, V a, V b) {
  return _mm512_mask_blend_ps(_mm512_movepi32_mask(_mm512_castps_si512(mask)), b, a);
}
static inline V vfloor(V x) { return _mm512_roundscale_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
// 2^n for integral n in [-126, 127].
static inline V vpow2i(V n) {
  __m512i e = _mm512_add_epi32(_mm512_cvttps_epi32(n), _mm512_set1_epi32(127));
  return _mm512_castsi512_ps(_mm512_slli_epi32(e, 23));
}

#include "engine/kernels_impl.inc"

}  // namespace oskelo::engine::kernels_avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Baseline code from here on: only the table of addresses.

namespace oskelo::engine {

const Kernels& avx512_kernels() {
  static constexpr Kernels table{"avx512", &kernels_avx512::matrix, &kernels_avx512::matrix_activate,
                                 &kernels_avx512::activate,
                                 &kernels_avx512::gate, &kernels_avx512::accumulate};
  return table;
}

}  // namespace oskelo::engine
