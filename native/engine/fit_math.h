// The transcendental functions of the amp model's passes, in double precision. They sit on the
// GRU's recursion, so they are inline: built into the passes for each instruction set, their
// polynomials are short chains of fused multiply-adds, and no library call stands between the
// steps.
//
// Each is written once for V = double and for V = a GCC vector of doubles (the lanes of a
// pass), with I the signed 64-bit integer of the same shape; comparisons and selections work
// alike on both.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace oskelo::engine {

namespace fit_math_detail {

template <class V>
[[gnu::always_inline]] inline V splat(double v) {
  return V{} + v;
}

// Clamps and selections. For vectors they are masks. For one double a clamp is a branch the
// processor predicts (arguments beyond the clamp are rare), which keeps it off the recursion's
// chain of latencies; a selection by the signal's values is not predictable, so it takes the
// SSE2 masks. A NaN x passes through each clamp.
template <class V>
[[gnu::always_inline]] inline V clamp_above(V x, V hi) {
  return x > hi ? hi : x;
}
template <class V>
[[gnu::always_inline]] inline V clamp_below(V x, V lo) {
  return x < lo ? lo : x;
}
template <class V>
[[gnu::always_inline]] inline V if_less(V a, V b, V then, V otherwise) {
  return a < b ? then : otherwise;
}
[[gnu::always_inline]] inline double clamp_above(double x, double hi) {
  if (__builtin_expect(x > hi, 0)) x = hi;
  return x;
}
[[gnu::always_inline]] inline double clamp_below(double x, double lo) {
  if (__builtin_expect(x < lo, 0)) x = lo;
  return x;
}
[[gnu::always_inline]] inline double if_less(double a, double b, double then, double otherwise) {
  const __m128d mask = _mm_cmplt_sd(_mm_set_sd(a), _mm_set_sd(b));
  return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(mask, _mm_set_sd(then)), _mm_andnot_pd(mask, _mm_set_sd(otherwise))));
}

// |x| and the magnitude of m with the sign of s, by the sign bit.
template <class V, class I>
[[gnu::always_inline]] inline V abs_of(V x) {
  return __builtin_bit_cast(V, __builtin_bit_cast(I, x) & static_cast<std::int64_t>(0x7fffffffffffffff));
}
template <class V, class I>
[[gnu::always_inline]] inline V with_sign_of(V m, V s) {
  constexpr std::int64_t kSign = static_cast<std::int64_t>(0x8000000000000000ull);
  return __builtin_bit_cast(V, (__builtin_bit_cast(I, m) & ~kSign) | (__builtin_bit_cast(I, s) & kSign));
}

}  // namespace fit_math_detail

// e^x within 2 units in the last place. The argument is clamped to [-708, 709] (beyond, the
// result is below the smallest normal number or would overflow); NaN stays NaN. x = k ln 2 + r
// with |r| <= ln 2 / 2, ln 2 in two parts so k ln 2 is exact; e^r by its Taylor polynomial to
// r^13 (the next term is below 1e-17 of it), summed by Estrin's scheme for a short chain;
// 2^k put into the exponent bits.
template <class V, class I>
[[gnu::always_inline]] inline V exp_of(V x) {
  using fit_math_detail::splat;
  x = fit_math_detail::clamp_below(fit_math_detail::clamp_above(x, splat<V>(709.0)), splat<V>(-708.0));
  constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  const V shifted = x * 1.4426950408889634 + kShifter;
  const V k = shifted - kShifter;
  const V r = (x - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
  const V r2 = r * r;
  const V r4 = r2 * r2;
  const V r8 = r4 * r4;
  const V p01 = 1.0 + r;
  const V p23 = 1.0 / 2 + r * (1.0 / 6);
  const V p45 = 1.0 / 24 + r * (1.0 / 120);
  const V p67 = 1.0 / 720 + r * (1.0 / 5040);
  const V p89 = 1.0 / 40320 + r * (1.0 / 362880);
  const V p1011 = 1.0 / 3628800 + r * (1.0 / 39916800);
  const V p1213 = 1.0 / 479001600 + r * (1.0 / 6227020800);
  const V p03 = p01 + r2 * p23;
  const V p47 = p45 + r2 * p67;
  const V p811 = p89 + r2 * p1011;
  const V p07 = p03 + r4 * p47;
  const V p813 = p811 + r4 * p1213;
  const V p = p07 + r8 * p813;
  // The low bits of `shifted` hold k; 2^k is k + 1023 in the exponent field. (NaN gives a
  // meaningless scale, and p is NaN anyway.)
  const I bits = (__builtin_bit_cast(I, shifted) + 1023) << 52;
  return p * __builtin_bit_cast(V, bits);
}

template <class V, class I>
[[gnu::always_inline]] inline V logistic_of(V x) {
  return 1.0 / (1.0 + exp_of<V, I>(-x));
}

// tanh within 3e-16 absolute, and within a few units in the last place near 0: its odd series
// to x^13 below |x| = 1/16, 1 - 2 / (e^2|x| + 1) with the sign of x above.
template <class V, class I>
[[gnu::always_inline]] inline V tanh_of(V x) {
  const V a = fit_math_detail::abs_of<V, I>(x);
  const V z = x * x;
  const V series =
      x + x * z *
              (-1.0 / 3 +
               z * (2.0 / 15 +
                    z * (-17.0 / 315 + z * (62.0 / 2835 + z * (-1382.0 / 155925 + z * (21844.0 / 6081075))))));
  const V large = fit_math_detail::with_sign_of<V, I>(1.0 - 2.0 / (exp_of<V, I>(2.0 * a) + 1.0), x);
  return fit_math_detail::if_less(a, fit_math_detail::splat<V>(0.0625), series, large);
}

inline double fit_exp(double x) { return exp_of<double, std::int64_t>(x); }
inline double logistic(double x) { return logistic_of<double, std::int64_t>(x); }
inline double fit_tanh(double x) { return tanh_of<double, std::int64_t>(x); }

}  // namespace oskelo::engine
