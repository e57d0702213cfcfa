// The forward pass's numeric kernels, with one table per instruction set chosen at run time.
#pragma once

#include <cstddef>

namespace oskelo::engine {

// Frames the forward pass computes per layer at a time: a multiple of every kernel's time tile
// (two vectors: 8 frames for SSE2, 16 for AVX2, 32 for AVX-512). 64 frames of 16 channels keep a layer's
// working rows inside the L1 cache.
inline constexpr int kBlockFrames = 64;

// The matrix kernel takes output rows in tiles of at most six, as even as possible (16 rows:
// 6, 5, 5; 8 rows: 4, 4): six rows by two vectors of frames is the most accumulators that fit
// the 16 vector registers beside the inputs. (The AVX-512 kernels, with 32 registers, run the
// two tiles of 8 rows as one.)
inline int matrix_tile_count(int rows) { return (rows + 5) / 6; }
inline int matrix_tile_rows(int rows, int tile) {
  const int n = matrix_tile_count(rows);
  return rows / n + (tile < rows % n ? 1 : 0);
}

// A weight matrix of `rows` outputs by `cols` inputs, packed for the matrix kernel: tile after
// tile (see matrix_tile_rows), and within a tile of R rows the weight of output row r for input
// j lies at tile_start + j * R + r.
struct PackedMatrix {
  const float* data = nullptr;
  const float* bias = nullptr;  // `rows` values, or null
  int rows = 0;
  int cols = 0;
};

// Activation codes as the kernels take them; equal to ActivationKind's values.
enum KernelActivation : int { kActTanh = 0, kActRelu = 1, kActLeakyRelu = 2, kActElu = 3 };

struct Kernels {
  const char* name;
  // out row o (at out + o * out_stride) over `frames` frames (a multiple of 32) =
  //   (addend row o, at addend + o * addend_stride, when addend is not null)
  //   + bias[o] + sum over j of weight(o, j) * in[j][t].
  void (*matrix)(const PackedMatrix& m, const float* const* in, const float* addend,
                 std::size_t addend_stride, float* out, std::size_t out_stride, int frames);
  // The matrix product without addend, followed by the activation f on every value; when
  // `sum` is not null, its rows (with out_stride) also receive the activated values added.
  void (*matrix_activate)(int activation, const PackedMatrix& m, const float* const* in, float* out,
                          std::size_t out_stride, float* sum, int frames);
  // data[i] = f(data[i]) for i < count.
  void (*activate)(int activation, float* data, std::size_t count);
  // out[i] = f(top[i]) * logistic(bottom[i]) for i < count.
  void (*gate)(int activation, const float* top, const float* bottom, float* out, std::size_t count);
  // acc[i] += v[i] for i < count.
  void (*accumulate)(float* acc, const float* v, std::size_t count);
};

// Baseline x86-64 (SSE2) kernels: run on every processor.
const Kernels& generic_kernels();
// AVX2 and FMA kernels: only to be called where avx2_kernels_supported() holds.
const Kernels& avx2_kernels();
bool avx2_kernels_supported();
// AVX-512 F and DQ kernels: only to be called where avx512_kernels_supported() holds.
const Kernels& avx512_kernels();
bool avx512_kernels_supported();
// The fastest table this processor runs.
const Kernels& best_kernels();

}  // namespace oskelo::engine
