// The transcendental functions of the amp model's passes, in double precision. They sit on the
// GRU's recursion, so they are inline: built into the passes for each instruction set (which
// include fit_math_impl.inc themselves), their polynomials are short chains of fused
// multiply-adds, and no library call stands between the steps. The functions here are the
// baseline build of one value.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace oskelo::engine {

namespace fit_math_baseline {
#include "engine/fit_math_impl.inc"
}  // namespace fit_math_baseline

inline double fit_exp(double x) { return fit_math_baseline::exp_of<double, std::int64_t>(x); }
inline double logistic(double x) { return fit_math_baseline::logistic_of<double, std::int64_t>(x); }
inline double fit_tanh(double x) { return fit_math_baseline::tanh_of<double, std::int64_t>(x); }

}  // namespace oskelo::engine
