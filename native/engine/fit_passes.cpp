// The choice of pass kernels for the processor, and the passes' storage.
#include "engine/fit_passes.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/fit_passes_tables.h"

namespace oskelo::engine {
namespace {

// Picks pass kernels by processor features and lane count, and owns the buffers they work on. A
// PassState needs a successful resize first, which sets the kernel pointer; then coefficients are
// set, forward fills the record, and backward reads that record to produce the gradients.
bool has_fma() {
  static const bool supported = __builtin_cpu_supports("fma");
  return supported;
}

bool has_avx2() {
  // The AVX2 kernels are built with FMA enabled too, so both features are required.
  static const bool supported = __builtin_cpu_supports("avx2") && has_fma();
  return supported;
}

const PassTable& one_lane_table() { return has_fma() ? fma_pass_table() : scalar_pass_table(); }

// The table and the index of its vector count for `lanes`, or null.
const PassTable* table_for(std::size_t lanes, std::size_t& index) {
  // The wider table is tried first: with AVX2, 4, 8 and 16 lanes go there, while 1 and 2 fall
  // through to the one-lane table. Three lanes match neither.
  for (const PassTable* t : {has_avx2() ? &avx2_pass_table() : nullptr, &one_lane_table()}) {
    if (!t) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      if (lanes == t->width << i) {
        index = i;
        return t;
      }
    }
  }
  return nullptr;
}

}  // namespace

std::size_t max_pass_lanes() { return has_avx2() ? 16 : 4; }

void split_drive(const double* s, std::size_t stride, double drive, std::size_t frames, std::size_t lanes,
                 double* out) {
  const PassTable& t = has_avx2() && lanes % 4 == 0 ? avx2_pass_table() : one_lane_table();
  t.split_drive(s, stride, drive, frames, lanes, out);
}

Status PassState::resize(PassLayout layout, std::size_t frames, std::size_t lanes) {
  // An unchanged size returns early and keeps the old coefficients, gradients and record; a
  // changed one zeroes them all.
  if (kernels_ && layout == layout_ && frames == frames_ && lanes == lanes_) return {};
  std::size_t index = 0;
  const PassTable* table = table_for(lanes, index);
  // Nothing has been assigned yet, so a refused lane count leaves the earlier setup intact.
  if (!table) return engine_error("pass: a lane count the kernels do not take");
  layout_ = layout;
  shape_ = pass_shape(layout);
  frames_ = frames;
  lanes_ = lanes;
  kernels_ = &table->kernels[index][static_cast<std::size_t>(layout)];
  const auto rows = static_cast<std::size_t>(pass_rows(shape_));
  coef_.assign(rows * lanes, 0.0);
  grad_.assign(rows * lanes, 0.0);
  // The band layout has six biquads and five GRU sequences, so 4 lanes give a stride of 11 * 4 =
  // 44.
  stride_ = static_cast<std::size_t>(pass_sequences(shape_)) * lanes;
  record_.assign((frames + 2) * stride_, 0.0);
  return {};
}

// Counterpart of set: a value shared by several lanes has the sum of their gradients as its own.
double PassState::gradient(int row, std::size_t first, std::size_t count) const {
  const double* g = gradient_row(row);
  double sum = 0.0;
  for (std::size_t l = first; l < first + count; ++l) sum += g[l];
  return sum;
}

void PassState::set(int row, std::size_t first, std::size_t count, double v) {
  std::fill_n(coef(row) + first, count, v);
}

PassData PassState::data(const double* input, std::size_t stride) {
  return {frames_, coef_.data(), input, stride, record_.data()};
}

void PassState::forward(const double* input, std::size_t stride) { kernels_->forward(data(input, stride)); }

void PassState::backward(const double* input, std::size_t stride, const double* dy, double* dx) {
  kernels_->backward(data(input, stride), dy, dx, grad_.data());
}

}  // namespace oskelo::engine
