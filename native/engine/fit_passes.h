// The per-sample recursions of the amp model's fit, run as fused passes over lanes.
//
// A pass runs a fixed series of units over a signal: biquads and at most one GRU(1, 1), each
// unit's input scaled by a factor of its own, each unit feeding the next sample by sample. One
// loop over time carries every unit, so the units' recursions overlap instead of waiting on
// each other's latency, and the signal between them never leaves the cache of one step.
//
// A pass runs L lanes at once: L independent signals (the segments of a batch, or the two
// halves of the power section) interleaved sample by sample, value t of lane l at t * L + l.
// Each lane has its own coefficients, so lanes of one band and lanes of different bands can
// share a pass. The recursions are latency-bound, so lanes cost little: they fill the vector
// units and the reorder window that one signal leaves idle.
//
// Coefficient rows (each row holds one value per lane), in unit order:
//   biquad  6 rows: input scale, b0, b1, b2, a1, a2 (a0 divided out)
//   GRU    13 rows: input scale, input weights (reset, update, candidate), recurrent weights,
//                   input biases, recurrent biases
// The backward pass fills gradient rows of the same layout: for a biquad dL/d(input scale) and
// dL/db0 .. dL/da2; for the GRU dL/d(input scale) and the gradients of its twelve weights.
//
// Sequences the forward pass keeps for the backward pass: a biquad keeps its output, the GRU
// its reset gate, update gate, candidate, recurrent candidate sum and output (in that order).
// They are kept as one record per step, each sequence's L values one after another, so a step
// reads and writes one run of memory at fixed offsets. Two leading records stand for the steps
// before the first: zero (the biquads start from a zero state), except the GRU output of the
// second, which holds the state the GRU starts from. A pass's input is any sequence of T + 2
// steps whose first two are zero, its steps `stride` values apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fit_params.h"
#include "base/result.h"

namespace oskelo::engine {

enum class PassLayout : std::uint8_t {
  stage,   // one biquad
  gru,     // the GRU alone
  band,    // three biquads, the GRU, three biquads
  output,  // the GRU, two biquads
  middle,  // six biquads
};
inline constexpr int kPassLayouts = 5;

struct PassShape {
  int before;  // biquads before the GRU
  bool gru;
  int after;  // biquads after it
};

constexpr PassShape pass_shape(PassLayout layout) {
  switch (layout) {
    case PassLayout::stage: return {1, false, 0};
    case PassLayout::gru: return {0, true, 0};
    case PassLayout::band: return {3, true, 3};
    case PassLayout::output: return {0, true, 2};
    default: return {6, false, 0};
  }
}

inline constexpr int kBiquadRows = 6;
inline constexpr int kGruRows = 13;
inline constexpr int kGruSequences = 5;
// Offsets within a GRU's rows and sequences.
enum GruRow : int { kGruScaleRow = 0, kGruInputWeightRow = 1, kGruRecurrentWeightRow = 4, kGruInputBiasRow = 7, kGruRecurrentBiasRow = 10 };
enum GruSequence : int { kGruReset = 0, kGruUpdate = 1, kGruCandidate = 2, kGruCandidateSum = 3, kGruOutput = 4 };

constexpr int pass_rows(PassShape s) { return kBiquadRows * (s.before + s.after) + (s.gru ? kGruRows : 0); }
constexpr int pass_sequences(PassShape s) { return s.before + s.after + (s.gru ? kGruSequences : 0); }
// Biquad `unit` counts the biquads in signal order, before and after the GRU alike.
constexpr int biquad_row(PassShape s, int unit) {
  return kBiquadRows * unit + (s.gru && unit >= s.before ? kGruRows : 0);
}
constexpr int biquad_sequence(PassShape s, int unit) {
  return unit + (s.gru && unit >= s.before ? kGruSequences : 0);
}
constexpr int gru_row(PassShape s) { return kBiquadRows * s.before; }
constexpr int gru_sequence(PassShape s) { return s.before; }

// What a kernel reads and writes. A kernel is built for one lane count.
struct PassData {
  std::size_t frames = 0;           // T
  const double* coef = nullptr;     // rows x L
  const double* input = nullptr;    // T + 2 steps of L values
  std::size_t input_stride = 0;     // values from one input step to the next
  double* record = nullptr;         // T + 2 records
};

struct PassKernels {
  void (*forward)(const PassData& p);
  // dy, dx: T x L (they may be one buffer); grad: rows x L, overwritten.
  void (*backward)(const PassData& p, const double* dy, double* dx, double* grad);
};

// The largest lane count a pass takes on this processor (16 with AVX2 and FMA, else 4). Every
// lane count from 1 up to it that is a power of two is taken.
std::size_t max_pass_lanes();

// One pass's coefficients, kept sequences and gradients. Sized by `resize`, which allocates
// only when the layout, length or lane count changes.
class PassState {
 public:
  Status resize(PassLayout layout, std::size_t frames, std::size_t lanes);

  PassShape shape() const { return shape_; }
  std::size_t frames() const { return frames_; }
  std::size_t lanes() const { return lanes_; }

  // Row r of the coefficients, or of the gradients after backward.
  double* coef(int row) { return coef_.data() + static_cast<std::size_t>(row) * lanes_; }
  const double* gradient_row(int row) const { return grad_.data() + static_cast<std::size_t>(row) * lanes_; }
  // Sums row r of the gradients over lanes [first, first + count), in lane order.
  double gradient(int row, std::size_t first, std::size_t count) const;
  // Sets row r of the coefficients to v for lanes [first, first + count).
  void set(int row, std::size_t first, std::size_t count, double v);

  // Values from one record to the next.
  std::size_t stride() const { return stride_; }
  // Sequence s at its first leading record: step t of lane l lies at t * stride() + l, the
  // signal's first step at t = 2.
  double* sequence(int s) { return record_.data() + static_cast<std::size_t>(s) * lanes_; }
  const double* sequence(int s) const { return record_.data() + static_cast<std::size_t>(s) * lanes_; }
  // The value of sequence s at step t (from 0) of lane l.
  double value(int s, std::size_t t, std::size_t lane) const { return sequence(s)[(t + 2) * stride_ + lane]; }
  // The pass's output: the last unit's output sequence.
  const double* output() const { return sequence(pass_sequences(shape_) - 1); }

  // input: T + 2 steps of L values, `stride` apart, the first two zero.
  void forward(const double* input, std::size_t stride);
  // The same input; dy, dx: T x L.
  void backward(const double* input, std::size_t stride, const double* dy, double* dx);

 private:
  PassData data(const double* input, std::size_t stride);

  PassShape shape_{};
  PassLayout layout_ = PassLayout::stage;
  std::size_t frames_ = 0;
  std::size_t lanes_ = 0;
  std::size_t stride_ = 0;
  const PassKernels* kernels_ = nullptr;
  Doubles coef_, grad_;
  Doubles record_;
};

// tanh(drive * s) into lanes [0, L) and tanh(-drive * s) into lanes [L, 2L) of `out` (T x 2L),
// for T steps of L values of s, `stride` apart.
void split_drive(const double* s, std::size_t stride, double drive, std::size_t frames, std::size_t lanes,
                 double* out);

}  // namespace oskelo::engine
