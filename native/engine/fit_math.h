// The transcendental functions of the amp model's passes, in double precision. They sit on the
// GRU's recursion, so they are inline: built into the passes' FMA clones, their polynomial is a
// short chain of fused multiply-adds, and no library call stands between the steps.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace oskelo::engine {

// e^x within 2 units in the last place. The argument is clamped to [-708, 709] (beyond, the
// result is below the smallest normal number or would overflow); NaN stays NaN. x = k ln 2 + r
// with |r| <= ln 2 / 2, ln 2 in two parts so k ln 2 is exact; e^r by its Taylor polynomial to
// r^13 (the next term is below 1e-17 of it), summed by Estrin's scheme for a short chain;
// 2^k put into the exponent bits.
inline double fit_exp(double x) {
  x = x > 709.0 ? 709.0 : x;
  x = x < -708.0 ? -708.0 : x;
  constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  const double shifted = x * 1.4426950408889634 + kShifter;
  const double k = shifted - kShifter;
  const double r = (x - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double p01 = 1.0 + r;
  const double p23 = 1.0 / 2 + r * (1.0 / 6);
  const double p45 = 1.0 / 24 + r * (1.0 / 120);
  const double p67 = 1.0 / 720 + r * (1.0 / 5040);
  const double p89 = 1.0 / 40320 + r * (1.0 / 362880);
  const double p1011 = 1.0 / 3628800 + r * (1.0 / 39916800);
  const double p1213 = 1.0 / 479001600 + r * (1.0 / 6227020800);
  const double p03 = p01 + r2 * p23;
  const double p47 = p45 + r2 * p67;
  const double p811 = p89 + r2 * p1011;
  const double p07 = p03 + r4 * p47;
  const double p813 = p811 + r4 * p1213;
  const double p = p07 + r8 * p813;
  // The low bits of `shifted` hold k; 2^k is k + 1023 in the exponent field. (NaN gives a
  // meaningless scale, and p is NaN anyway.)
  const std::uint64_t bits = (std::bit_cast<std::uint64_t>(shifted) + 1023) << 52;
  return p * std::bit_cast<double>(bits);
}

inline double logistic(double x) { return 1.0 / (1.0 + fit_exp(-x)); }

// tanh within 3e-16 absolute, and within a few units in the last place near 0: its odd series
// to x^13 below |x| = 1/16, 1 - 2 / (e^2|x| + 1) with the sign of x above.
inline double fit_tanh(double x) {
  const double a = std::fabs(x);
  const double z = x * x;
  const double series =
      x + x * z *
              (-1.0 / 3 +
               z * (2.0 / 15 +
                    z * (-17.0 / 315 + z * (62.0 / 2835 + z * (-1382.0 / 155925 + z * (21844.0 / 6081075))))));
  const double large = std::copysign(1.0 - 2.0 / (fit_exp(2.0 * a) + 1.0), x);
  return a < 0.0625 ? series : large;
}

}  // namespace oskelo::engine
