// The amp model's structure, its gradient on a short segment, the knob fold, and the DDPB
// payload's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "engine/amp_chain.h"
#include "engine/ddpb.h"
#include "gradient_check.h"

namespace oskelo::engine {
namespace {

std::unique_ptr<AmpModel> model(std::int32_t rate = 48000) { return std::move(AmpModel::build(rate, 4, 1234u)).value(); }

std::uint64_t section_of(ParamId id) { return id >> 48; }
std::uint64_t index_of(ParamId id) { return id & 0xFFFF; }

TEST(AmpChain, HasTheStagesUnitsAndNetworksOfTheDevicesModel) {
  const auto m = model();
  const ParameterRegistry& reg = m->registry();
  int filters = 0, grus = 0;
  std::set<std::uint64_t> networks;
  for (const ParameterEntry& e : reg) {
    filters += index_of(e.id) == kFilterFrequency;
    grus += index_of(e.id) == kGruInputWeights;
    if (index_of(e.id) == kDenseWeights) networks.insert(section_of(e.id));
  }
  EXPECT_EQ(filters, 6 * 4 + 20);
  EXPECT_EQ(grus, 4 + 3);
  EXPECT_EQ(networks, (std::set<std::uint64_t>{kPreampNetwork, kToneNetwork, kPresenceNetwork}));
  EXPECT_EQ(reg.size(), 229u);
  // Registration follows the signal: preamp scalars first, the output gain last.
  EXPECT_EQ(reg.begin()->id, param_id(kPreampScalars, 0, 0, kScalarA));
  EXPECT_EQ((reg.end() - 1)->id, param_id(kOutputGain, 0, 0, kScalarA));
  std::vector<std::uint64_t> runs;
  for (const ParameterEntry& e : reg) {
    if (runs.empty() || runs.back() != section_of(e.id)) runs.push_back(section_of(e.id));
  }
  EXPECT_EQ(runs, (std::vector<std::uint64_t>{1, 3, 4, 3, 4, 3, 4, 3, 4, 2, 5, 7, 6, 8, 9, 11, 12, 11, 12, 9, 10, 13,
                                              14, 15}));
  EXPECT_EQ(reg.find(param_id(kPreampScalars, 0, 0, kScalarC))->shape, (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(reg.find(param_id(kPreampScalars, 0, 0, kScalarA))->values[0], 0.10000000149011612);
}

TEST(AmpChain, NeutralKnobsLeaveTheTiltFlatAndKnobFiveSilencesThePowerSection) {
  auto m = model();
  const Doubles x = testing::test_signal(256, 2);
  ChainCache c;
  Knobs knobs;
  ASSERT_TRUE(m->forward(x, knobs, c).ok());
  // The middle pass keeps tone bass, middle, treble, tilt low, high and presence in that order.
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(c.middle.value(4, i, 0), c.middle.value(2, i, 0), 1e-12);
  knobs.k[4] = 0.5;
  const std::span<const double> y = *m->forward(x, knobs, c);
  for (double v : y) ASSERT_EQ(v, 0.0);
}

TEST(AmpChain, BackwardMatchesCentralDifferencesOnAShortSegment) {
  auto m = model();
  // Move every parameter off its start (filters off 0 dB, biases off 0) so each one matters.
  InitRandom rng(99);
  for (ParameterEntry& e : m->registry()) {
    for (double& v : e.values) v += rng.uniform_symmetric(0.1);
  }
  Doubles x = testing::test_signal(64, 3);
  ChainCache c;
  Knobs knobs;
  knobs.k = {0.6, 0.3, 0.8, 0.45, 0.9, 0.2, 0.5};
  // The section scalars take no gradient by design: the gain ranges of preamp, tone and
  // presence.
  auto no_gradient = [](const ParameterEntry& e) {
    const std::uint64_t s = section_of(e.id), i = index_of(e.id);
    return s == kPreampScalars || s == kToneRange || (s == kPresence && i >= kScalarA);
  };
  testing::check_gradients(
      m->registry(), x, [&] { return *m->forward(x, knobs, c); },
      [&](const Doubles& dy) { return *m->backward(dy, knobs, c); }, {2e-2, 1e-7, 1e-6}, {1e-5, 1e-9, 1e-4},
      no_gradient);
}

// The fit runs the segments of a batch side by side through one chain pass. Each lane must
// give what its segment gives alone: the output and dL/dx per lane, and the parameters'
// gradients summed over the used lanes. Padding lanes carry a signal and a gradient of their
// own, which must reach neither the used lanes nor the parameters. Every lane count the
// processor takes is run, so each kernel width the dispatch picks is compared with one lane.
TEST(AmpChain, SegmentsSideBySideMatchEachSegmentAlone) {
  auto m = model();
  InitRandom rng(7);
  for (ParameterEntry& e : m->registry()) {
    for (double& v : e.values) v += rng.uniform_symmetric(0.1);
  }
  Knobs knobs;
  knobs.k = {0.6, 0.3, 0.8, 0.45, 0.9, 0.2, 0.5};
  constexpr std::size_t T = 300;
  // Relative to the larger of the two, or to `floor` for values near zero: some gradients are
  // zero but for rounding (the tilt shelves' slopes), and rounding is all that may differ.
  auto relative_gap = [](double a, double b, double floor) {
    return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), floor});
  };
  for (std::size_t L = 1; L <= chain_lanes(); L *= 2) {
    for (const std::size_t used : {L, L > 1 ? L - 1 : L}) {
      SCOPED_TRACE(::testing::Message() << L << " lanes, " << used << " used");
      std::vector<Doubles> x(L), dy(L), y_alone(used), dx_alone(used);
      for (std::size_t l = 0; l < L; ++l) {
        x[l] = testing::test_signal(T, 20 + static_cast<unsigned>(l));
        dy[l] = testing::probe_weights(T, 40 + static_cast<unsigned>(l));
      }
      ChainCache alone;
      m->registry().zero_gradients();
      for (std::size_t l = 0; l < used; ++l) {
        const std::span<const double> y = *m->forward(x[l], knobs, alone);
        y_alone[l].assign(y.begin(), y.end());
        const std::span<const double> dx = *m->backward(dy[l], knobs, alone);
        dx_alone[l].assign(dx.begin(), dx.end());
      }
      std::vector<Doubles> grad_alone;
      for (const ParameterEntry& e : m->registry()) grad_alone.push_back(e.gradient);

      Doubles xi(T * L), dyi(T * L);
      for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t l = 0; l < L; ++l) {
          xi[t * L + l] = x[l][t];
          dyi[t * L + l] = dy[l][t];
        }
      }
      ChainCache side;
      m->registry().zero_gradients();
      const std::span<const double> y = *m->forward_lanes(xi, L, knobs, side);
      double worst_y = 0.0, worst_dx = 0.0, worst_grad = 0.0;
      for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t l = 0; l < used; ++l) worst_y = std::max(worst_y, relative_gap(y[t * L + l], y_alone[l][t], 1e-3));
      }
      const std::span<const double> dx = *m->backward_lanes(dyi, used, knobs, side);
      for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t l = 0; l < used; ++l) worst_dx = std::max(worst_dx, relative_gap(dx[t * L + l], dx_alone[l][t], 1e-3));
      }
      std::size_t k = 0;
      for (const ParameterEntry& e : m->registry()) {
        for (std::size_t j = 0; j < e.size(); ++j) {
          worst_grad = std::max(worst_grad, relative_gap(e.gradient[j], grad_alone[k][j], 1e-4));
        }
        ++k;
      }
      // Kernels of other widths may fuse other multiply-adds, and the recursions carry the
      // rounding on (about 4e-11 here); the gradients also sum over lanes in another order. A
      // lane read from the wrong place would be off by far more.
      EXPECT_LE(worst_y, 1e-9);
      EXPECT_LE(worst_dx, 1e-9);
      EXPECT_LE(worst_grad, 1e-8);
    }
  }
  ChainCache c;
  EXPECT_FALSE(m->forward_lanes(Doubles(12), 3, knobs, c).ok()) << "three lanes";
  EXPECT_FALSE(m->forward_lanes(Doubles(12), 2 * chain_lanes(), knobs, c).ok()) << "more lanes than a pass takes";
}

TEST(AmpChain, TheKnobFoldKeepsTheOutputForThatKnob) {
  auto m = model();
  const Doubles x = testing::test_signal(128, 4);
  ChainCache c;
  Knobs knobs;  // knob 1 at 0.75
  const std::span<const double> y = *m->forward(x, knobs, c);
  const Doubles before(y.begin(), y.end());
  fold_knob_layer(*m, 2 * 0.75 - 1);
  for (double w : m->registry().find(param_id(kPreampNetwork, 0, 0, kDenseWeights))->values) EXPECT_EQ(w, 0.0);
  knobs.k[0] = 0.1;  // the folded layer no longer hears knob 1
  const std::span<const double> after = *m->forward(x, knobs, c);
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(after[i], before[i], 1e-12);
}

// ---- payload ----

template <class T>
T read_le(const Bytes& b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

TEST(Ddpb, StandardChainLayoutAndHeader) {
  const auto m = model();
  Knobs knobs;
  knobs.k = {0.75, 0.5, 0.5, 0.5, 0.7, 0.5, 0.5};
  Bytes out;
  ASSERT_TRUE(write_ddpb(*m, knobs, 0.25, -3, out).ok());
  ASSERT_EQ(out.size(), 12242u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "DDPB");
  EXPECT_EQ(read_le<std::uint16_t>(out, 4), 3);
  EXPECT_EQ(read_le<std::uint32_t>(out, 6), 48000u);
  EXPECT_EQ(read_le<std::uint16_t>(out, 10), 7);
  const std::array<float, 7> mapped{0.5f, 0.0f, 0.0f, 0.0f, static_cast<float>(2 * 0.7 - 1), 0.0f, 0.0f};
  for (std::size_t j = 0; j < 7; ++j) EXPECT_EQ(read_le<float>(out, 12 + 4 * j), mapped[j]) << j;
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 40, out.begin() + 44), (std::vector<std::uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(read_le<float>(out, 44), 0.25f);
  EXPECT_EQ(read_le<std::uint16_t>(out, 48), 4);
  EXPECT_EQ(read_le<float>(out, 50), 0.1f);
  EXPECT_EQ(read_le<float>(out, 54), 10.0f);
  EXPECT_EQ(read_le<float>(out, 58), 0.1f);
  EXPECT_EQ(read_le<float>(out, 62), 1.0f);

  // Section offsets: preamp network 5,570 bytes, four bands of 166, tone 5,227, tilt 38,
  // power 579, output 98.
  const std::size_t bands = 66 + 5570, tone = bands + 4 * 166, tilt = tone + 5227, power = tilt + 38,
                    output = power + 579;
  EXPECT_EQ(read_le<std::uint16_t>(out, 66), 6) << "six layers";
  EXPECT_EQ(out[68], 0) << "dense first";
  EXPECT_EQ(read_le<std::uint16_t>(out, 69), 32);
  EXPECT_EQ(read_le<std::uint16_t>(out, 71), 1);
  EXPECT_EQ(read_le<std::uint16_t>(out, bands), 3);
  EXPECT_EQ(out[bands + 2], 0) << "a band starts with its low shelf";
  EXPECT_NEAR(read_le<float>(out, bands + 3), 120.0f, 1e-3);
  EXPECT_EQ(read_le<std::uint16_t>(out, tone), 3);
  EXPECT_EQ(out[tone + 2], 0);
  EXPECT_EQ(out[tone + 2 + 17], 2) << "middle: peaking";
  EXPECT_EQ(out[tone + 2 + 34], 1) << "treble: high shelf";
  EXPECT_EQ(read_le<float>(out, tilt - 8), -15.0f);
  EXPECT_EQ(read_le<float>(out, tilt - 4), 15.0f);
  EXPECT_NEAR(read_le<float>(out, tilt + 1), 1200.0f, 1e-3);
  EXPECT_EQ(read_le<float>(out, tilt + 34), 9.0f);
  EXPECT_EQ(out[power], 1) << "presence: high shelf";
  EXPECT_EQ(read_le<float>(out, output - 12), -6.0f);
  EXPECT_EQ(read_le<float>(out, output - 8), 6.0f);
  EXPECT_EQ(read_le<float>(out, output - 4), 0.5f);
  EXPECT_EQ(read_le<std::uint16_t>(out, output), 3) << "output GRU input weights 3 x 1";
  EXPECT_EQ(read_le<std::uint16_t>(out, output + 2), 1);
  EXPECT_EQ(out[output + 60], 4) << "highpass";
  EXPECT_EQ(out[output + 77], 3) << "lowpass";
  EXPECT_EQ(read_le<float>(out, 12238), 1.0f) << "output gain last";
}

TEST(Ddpb, RefusesDimensionsItCannotCarry) {
  ParameterRegistry reg;
  const ParameterEntry& wide = **reg.add(1, {70000}, 0.0);
  const ParameterEntry& square = **reg.add(2, {2, 2}, 0.0);
  const ParameterEntry& cube = **reg.add(3, {2, 2, 2}, 0.0);
  Bytes out;
  EXPECT_FALSE(write_ddpb_vector(out, wide).ok());
  EXPECT_FALSE(write_ddpb_matrix(out, wide).ok());
  EXPECT_FALSE(write_ddpb_vector(out, square).ok()) << "a vector must be one-dimensional";
  EXPECT_TRUE(write_ddpb_matrix(out, square).ok());
  EXPECT_FALSE(write_ddpb_matrix(out, cube).ok());
}

}  // namespace
}  // namespace oskelo::engine
