// The fit's pass kernels of every instruction set against each other: the processor runs only
// one of them in the chain, so the others (the baseline x86-64 set above all) are held here to
// the plain one-lane kernels, layout by layout, forward and backward, and so is the split of
// the power section's soft clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/fit_passes.h"
#include "engine/fit_passes_tables.h"

namespace oskelo::engine {
namespace {

constexpr std::size_t kLanes = 4;  // a count every table takes
constexpr std::size_t kFrames = 400;

// The kernels of a table for kLanes lanes.
const PassKernels& kernels_of(const PassTable& table, PassLayout layout) {
  std::size_t index = 0;
  while ((table.width << index) != kLanes) ++index;
  return table.kernels[index][static_cast<std::size_t>(layout)];
}

std::vector<const PassTable*> tables() {
  std::vector<const PassTable*> t{&scalar_pass_table()};
  if (__builtin_cpu_supports("fma")) t.push_back(&fma_pass_table());
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) t.push_back(&avx2_pass_table());
  return t;
}

// Stable biquads (poles of radius 0.6 .. 0.95) and GRUs of moderate weights, other in each lane.
Doubles coefficients(PassShape s, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Doubles c(static_cast<std::size_t>(pass_rows(s)) * kLanes);
  auto row = [&](int r) { return c.data() + static_cast<std::size_t>(r) * kLanes; };
  for (int q = 0; q < s.before + s.after; ++q) {
    const int r = biquad_row(s, q);
    for (std::size_t l = 0; l < kLanes; ++l) {
      const double radius = 0.775 + 0.175 * u(gen), angle = 1.5 * (1.0 + u(gen));
      row(r)[l] = 1.0 + 0.3 * u(gen);
      for (int k = 1; k <= 3; ++k) row(r + k)[l] = 0.5 * u(gen);
      row(r + 4)[l] = -2.0 * radius * std::cos(angle);
      row(r + 5)[l] = radius * radius;
    }
  }
  if (s.gru) {
    for (int k = 0; k < kGruRows; ++k) {
      for (std::size_t l = 0; l < kLanes; ++l) row(gru_row(s) + k)[l] = k == kGruScaleRow ? 1.0 + 0.3 * u(gen) : 1.5 * u(gen);
    }
  }
  return c;
}

double relative_gap(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-3}); }

TEST(FitPasses, EveryInstructionSetGivesTheOneLaneKernelsResults) {
  const std::vector<const PassTable*> all = tables();
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const PassLayout layout :
       {PassLayout::stage, PassLayout::gru, PassLayout::band, PassLayout::output, PassLayout::middle}) {
    const PassShape s = pass_shape(layout);
    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout));
    const Doubles coef = coefficients(s, gen);
    Doubles input((kFrames + 2) * kLanes, 0.0), dy(kFrames * kLanes);
    for (std::size_t i = 2 * kLanes; i < input.size(); ++i) input[i] = 0.8 * u(gen);
    for (double& v : dy) v = u(gen);
    const std::size_t record_size = (kFrames + 2) * static_cast<std::size_t>(pass_sequences(s)) * kLanes;

    Doubles record_ref, dx_ref, grad_ref;
    for (const PassTable* table : all) {
      SCOPED_TRACE(table->name);
      const PassKernels& k = kernels_of(*table, layout);
      Doubles record(record_size, 0.0), dx(kFrames * kLanes), grad(coef.size(), -1.0);
      const PassData data{kFrames, coef.data(), input.data(), kLanes, record.data()};
      k.forward(data);
      k.backward(data, dy.data(), dx.data(), grad.data());
      if (record_ref.empty()) {
        record_ref = record;
        dx_ref = dx;
        grad_ref = grad;
        // Something happened: the output moved and every coefficient has a gradient.
        EXPECT_NE(std::count(record.begin(), record.end(), 0.0), static_cast<long>(record.size()));
        for (double g : grad) EXPECT_NE(g, 0.0);
        continue;
      }
      double worst_record = 0.0, worst_dx = 0.0, worst_grad = 0.0;
      for (std::size_t i = 0; i < record.size(); ++i) worst_record = std::max(worst_record, relative_gap(record[i], record_ref[i]));
      for (std::size_t i = 0; i < dx.size(); ++i) worst_dx = std::max(worst_dx, relative_gap(dx[i], dx_ref[i]));
      for (std::size_t i = 0; i < grad.size(); ++i) worst_grad = std::max(worst_grad, relative_gap(grad[i], grad_ref[i]));
      // Fused and separate roundings differ, and the recursions carry the difference on (to
      // about 5e-13 here).
      EXPECT_LE(worst_record, 1e-10);
      EXPECT_LE(worst_dx, 1e-10);
      EXPECT_LE(worst_grad, 1e-10);
    }
  }
}

TEST(FitPasses, TheSplitOfTheSoftClipIsTanhOfBothSigns) {
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  constexpr std::size_t kStride = 3 * kLanes;  // the values of a step need not be packed
  Doubles s(kFrames * kStride);
  for (double& v : s) v = u(gen);
  s[0] = 0.0;
  s[1] = 1e-3;  // below the series' switch
  s[2] = 40.0;  // far into saturation
  const double drive = 0.7;
  for (const PassTable* table : tables()) {
    SCOPED_TRACE(table->name);
    Doubles out(2 * kFrames * kLanes, 9.0);
    table->split_drive(s.data(), kStride, drive, kFrames, kLanes, out.data());
    double worst = 0.0;
    for (std::size_t t = 0; t < kFrames; ++t) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        const double v = std::tanh(drive * s[t * kStride + l]);
        worst = std::max(worst, std::fabs(out[2 * t * kLanes + l] - v));
        worst = std::max(worst, std::fabs(out[2 * t * kLanes + kLanes + l] + v));
      }
    }
    EXPECT_LE(worst, 1e-15);
  }
}

}  // namespace
}  // namespace oskelo::engine
