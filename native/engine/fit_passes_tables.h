// The pass kernels of each instruction set, for the dispatch in fit_passes.cpp.
#pragma once

#include <array>
#include <cstddef>

#include "engine/fit_passes.h"

namespace oskelo::engine {

struct PassTable {
  const char* name;
  std::size_t width;  // lanes of one vector
  // [i][layout]: passes over width * 2^i lanes, i < 3.
  std::array<std::array<PassKernels, kPassLayouts>, 3> kernels;
  void (*split_drive)(const double* s, std::size_t stride, double drive, std::size_t frames, std::size_t lanes,
                      double* out);
};

const PassTable& scalar_pass_table();  // baseline x86-64
const PassTable& fma_pass_table();     // scalar with fused multiply-add
const PassTable& avx2_pass_table();    // four lanes a vector

}  // namespace oskelo::engine
