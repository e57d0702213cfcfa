// The optimised forward pass against the sample-by-sample definition, on generated weights,
// for every kernel table this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/wavenet_forward.h"
#include "naive_wavenet.h"

namespace oskelo::engine {
namespace {

using testing::ArrayShape;
using testing::generated_model;
using testing::HeadShape;
using testing::naive_forward;

std::vector<const Kernels*> kernel_tables() {
  std::vector<const Kernels*> tables{&generic_kernels()};
  if (avx2_kernels_supported()) tables.push_back(&avx2_kernels());
  if (avx512_kernels_supported()) tables.push_back(&avx512_kernels());
  return tables;
}

Samples test_signal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = 0.5f * std::sin(0.01f * static_cast<float>(i)) + noise(rng);
  return s;
}

struct ForwardCase {
  std::string name;
  std::vector<ArrayShape> arrays;
  std::optional<HeadShape> head;
  float head_scale;
  std::size_t samples;
  bool pad;
};

// Parameters print as their names in test listings.
void PrintTo(const ForwardCase& c, std::ostream* os) { *os << c.name; }

const ForwardCase kCases[] = {
    {"one_array_tanh", {{1, 4, 1, 3, {1, 2, 4}}}, std::nullopt, 1.0f, 300, true},
    {"odd_channels_two_arrays", {{1, 3, 2, 3, {1, 2}, ActivationKind::tanh, false, false}, {3, 2, 1, 3, {8}}},
     std::nullopt, 0.02f, 500, true},
    {"gated_tanh", {{1, 5, 1, 2, {1, 3, 9}, ActivationKind::tanh, true}}, std::nullopt, 0.5f, 257, true},
    {"gated_relu_kernel4", {{1, 6, 2, 4, {2, 5}, ActivationKind::relu, true}}, std::nullopt, 1.0f, 200, false},
    {"leaky_and_elu", {{1, 7, 7, 3, {1, 2}, ActivationKind::leaky_relu}, {7, 7, 1, 3, {4}, ActivationKind::elu}},
     std::nullopt, 1.0f, 190, true},
    {"head_network", {{1, 4, 3, 3, {1, 2}}}, HeadShape{5, 3, 2, ActivationKind::tanh}, 0.7f, 150, true},
    {"head_single_layer_elu", {{1, 4, 3, 3, {1}}}, HeadShape{4, 1, 1, ActivationKind::elu}, 1.0f, 80, true},
    {"kernel_one", {{1, 4, 1, 1, {1, 1}}}, std::nullopt, 1.0f, 77, false},
    {"long_dilation_rewinds", {{1, 16, 8, 3, {1, 64, 512}}, {16, 8, 1, 3, {256, 2}}}, std::nullopt, 0.02f, 3000,
     true},
    {"one_sample", {{1, 4, 1, 3, {1, 2}}}, std::nullopt, 1.0f, 1, true},
};

class ForwardMatchesDefinition : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardMatchesDefinition, WithinFloatRounding) {
  const ForwardCase& c = GetParam();
  const WaveNetModel model = generated_model(c.arrays, c.head ? &*c.head : nullptr, c.head_scale, 1234);
  const Samples signal = test_signal(c.samples, 99);
  const Samples want = naive_forward(model, signal, c.pad);
  ASSERT_EQ(want.size(), c.pad ? c.samples : c.samples - static_cast<std::size_t>(model.receptive_field) + 1);
  for (const Kernels* k : kernel_tables()) {
    auto got = nam_forward(model, signal, c.pad, *k);
    ASSERT_TRUE(got.ok()) << k->name;
    ASSERT_EQ(got->size(), want.size()) << k->name;
    double worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs((*got)[i] - want[i])) / (1.0 + std::fabs(want[i])));
    }
    EXPECT_LT(worst, 2e-5) << k->name;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ForwardMatchesDefinition, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(Forward, LengthsAndRefusals) {
  const WaveNetModel model = generated_model({{1, 2, 1, 3, {1, 2, 4}}}, nullptr, 1.0f, 5);
  ASSERT_EQ(model.receptive_field, 15);
  const Samples exactly(15, 0.1f);
  auto one = nam_forward(model, exactly, false);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->size(), 1u);
  const Samples shorter(14, 0.1f);
  EXPECT_FALSE(nam_forward(model, shorter, false).ok());
  EXPECT_EQ(nam_forward(model, Samples{}, true).error().message, "Error.");
  auto padded = nam_forward(model, shorter, true);
  ASSERT_TRUE(padded.ok());
  EXPECT_EQ(padded->size(), 14u);
}

TEST(Forward, WithoutHeadNetworkScalesTheFirstHeadChannel) {
  WaveNetModel model = generated_model({{1, 3, 2, 3, {1}}}, nullptr, 1.0f, 8);
  const Samples signal = test_signal(100, 3);
  auto once = nam_forward(model, signal, true);
  model.head_scale = 2.0f;
  auto twice = nam_forward(model, signal, true);
  ASSERT_TRUE(once.ok() && twice.ok());
  for (std::size_t i = 0; i < signal.size(); ++i) EXPECT_FLOAT_EQ((*twice)[i], 2.0f * (*once)[i]);
}

TEST(Forward, StagesThatDoNotFitAreRefused) {
  WaveNetModel model = generated_model({{1, 3, 1, 3, {1, 2}}}, nullptr, 1.0f, 8);
  const Samples signal(40, 0.1f);
  WaveNetModel short_weights = model;
  short_weights.layer_arrays[0].layers[1].conv.weights.pop_back();
  EXPECT_FALSE(nam_forward(short_weights, signal, true).ok());
  WaveNetModel wide_kernel = model;
  wide_kernel.layer_arrays[0].layers[0].mixer_1x1.kernel_size = 2;
  EXPECT_FALSE(nam_forward(wide_kernel, signal, true).ok());
  WaveNetModel two = generated_model({{1, 3, 2, 3, {1}}, {3, 2, 1, 3, {1}}}, nullptr, 1.0f, 8);
  two.layer_arrays[1].channels = 3;  // no longer the first array's head size
  EXPECT_FALSE(nam_forward(two, signal, true).ok());
}

// Activations and the gate at the values where their definitions have edges, in every table.
TEST(Kernels, ActivationValues) {
  struct Row {
    int kind;
    float in;
    float want;
  };
  const Row rows[] = {
      {kActLeakyRelu, -1.0f, -0.01f}, {kActLeakyRelu, 2.0f, 2.0f},
      {kActElu, -1.0f, std::exp(-1.0f) - 1.0f}, {kActElu, 0.5f, 0.5f},
      {kActRelu, 0.0f, 0.0f}, {kActRelu, -3.0f, 0.0f}, {kActRelu, 3.0f, 3.0f},
      {kActTanh, 0.0f, 0.0f}, {kActTanh, 20.0f, 1.0f}, {kActTanh, -20.0f, -1.0f},
  };
  for (const Kernels* k : kernel_tables()) {
    for (const Row& r : rows) {
      float v[5] = {r.in, r.in, r.in, r.in, r.in};  // a whole vector (SSE) and a tail
      k->activate(r.kind, v, 5);
      // tanh is held to 1e-6, the others are exact to rounding.
      const float tolerance = r.kind == kActTanh ? 1e-6f : 1e-7f;
      for (float x : v) EXPECT_NEAR(x, r.want, tolerance) << k->name << " kind " << r.kind << " at " << r.in;
    }
    float nan[1] = {std::numeric_limits<float>::quiet_NaN()};
    k->activate(kActTanh, nan, 1);
    EXPECT_TRUE(std::isnan(nan[0])) << k->name;
    float top[3] = {0.5f, -2.0f, 8.0f};
    float bottom[3] = {0.0f, 3.0f, -4.0f};
    float out[3];
    k->gate(kActTanh, top, bottom, out, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(out[i], std::tanh(top[i]) / (1.0f + std::exp(-bottom[i])), 1e-6f) << k->name;
    }
  }
}

// The vector tanh stays within 1e-6 of the exact value over the whole line, keeps its relative
// accuracy near 0 and is odd.
TEST(Kernels, TanhIsWithinAMillionth) {
  Samples xs;
  for (float x = 1e-7f; x < 30.0f; x *= 1.0002f) {
    xs.push_back(x);
    xs.push_back(-x);
  }
  for (const Kernels* k : kernel_tables()) {
    Samples ys = xs;
    k->activate(kActTanh, ys.data(), ys.size());
    double worst = 0, worst_small = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double exact = std::tanh(static_cast<double>(xs[i]));
      worst = std::max(worst, std::fabs(ys[i] - exact));
      if (std::fabs(xs[i]) < 0.01f) worst_small = std::max(worst_small, std::fabs(ys[i] - exact) / std::fabs(exact));
      if (i % 2 == 1) {
        ASSERT_EQ(ys[i], -ys[i - 1]) << k->name << " at " << xs[i - 1];
      }
    }
    EXPECT_LE(worst, 1e-6) << k->name;
    EXPECT_LE(worst_small, 1e-6) << k->name;
  }
}

// Every float in [-10, 10], in every table: the tanh bound holds at each input, not just at
// sampled ones (the fit's error peaks between any points a sparser sweep would choose). Below
// 1/16 the reference is the series, exact to 1e-12 there and much cheaper than std::tanh over
// the billions of small floats.
TEST(Kernels, TanhIsWithinAMillionthAtEveryFloatUpToTen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Two billion evaluations of straight-line arithmetic over fixed buffers: a sanitizer finds
  // nothing here that the sampled sweep above does not, at minutes of its time.
  GTEST_SKIP() << "the plain build sweeps every float";
#endif
  constexpr std::uint32_t kTen = std::bit_cast<std::uint32_t>(10.0f);
  constexpr std::uint32_t kChunk = 1u << 16;
  const std::vector<const Kernels*> tables = kernel_tables();
  std::vector<double> worst(tables.size(), 0.0);
  std::vector<float> worst_at(tables.size(), 0.0f);
  Samples xs(2 * kChunk), ys(2 * kChunk);
  std::vector<double> exact(2 * kChunk);
  for (std::uint32_t first = 0; first <= kTen; first += kChunk) {
    const std::size_t n = std::min<std::uint32_t>(kChunk, kTen - first + 1);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = std::bit_cast<float>(first + static_cast<std::uint32_t>(i));
      const double d = x, d2 = d * d;
      const double t = d < 0.0625
                           ? d * (1.0 + d2 * (-1.0 / 3 + d2 * (2.0 / 15 + d2 * (-17.0 / 315))))
                           : std::tanh(d);
      xs[2 * i] = x;
      xs[2 * i + 1] = -x;
      exact[2 * i] = t;
      exact[2 * i + 1] = -t;
    }
    for (std::size_t k = 0; k < tables.size(); ++k) {
      std::copy(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(2 * n), ys.begin());
      tables[k]->activate(kActTanh, ys.data(), 2 * n);
      for (std::size_t i = 0; i < 2 * n; ++i) {
        const double e = std::fabs(ys[i] - exact[i]);
        if (e > worst[k]) {
          worst[k] = e;
          worst_at[k] = xs[i];
        }
      }
    }
  }
  for (std::size_t k = 0; k < tables.size(); ++k) {
    EXPECT_LE(worst[k], 1e-6) << tables[k]->name << " at " << worst_at[k];
  }
}

// The matrix kernel runs tanh on a whole tile of accumulators in lock step; through an identity
// matrix it must give bit for bit what the elementwise activation gives, for the tile shapes of
// 16 rows (6, 5, 5), 8 rows (4, 4) and 3 rows, and also add the values into `sum`.
TEST(Kernels, TanhOverMatrixTilesMatchesElementwise) {
  constexpr int kFrames = 64;
  for (const int rows : {16, 8, 3}) {
    Samples identity;
    for (int tile = 0, o = 0; tile < matrix_tile_count(rows); ++tile) {
      const int r_count = matrix_tile_rows(rows, tile);
      for (int j = 0; j < rows; ++j) {
        for (int r = 0; r < r_count; ++r) identity.push_back(o + r == j ? 1.0f : 0.0f);
      }
      o += r_count;
    }
    const PackedMatrix m{identity.data(), nullptr, rows, rows};
    Samples in(static_cast<std::size_t>(rows) * kFrames);
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = 12.0f * std::sin(0.37f * static_cast<float>(i)) * std::exp(-0.01f * static_cast<float>(i));
    }
    std::vector<const float*> in_rows;
    for (int j = 0; j < rows; ++j) in_rows.push_back(in.data() + static_cast<std::size_t>(j) * kFrames);
    for (const Kernels* k : kernel_tables()) {
      Samples want = in;
      k->activate(kActTanh, want.data(), want.size());
      Samples out(in.size(), 0.0f);
      Samples sum(in.size(), 1.0f);
      k->matrix_activate(kActTanh, m, in_rows.data(), out.data(), kFrames, sum.data(), kFrames);
      for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i], want[i]) << k->name << " rows " << rows << " at " << i;
        ASSERT_EQ(sum[i], 1.0f + want[i]) << k->name << " rows " << rows << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace oskelo::engine
