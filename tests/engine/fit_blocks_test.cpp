// The parameter registry, the Adam step and the building blocks of the amp model: every
// backward pass against central differences of its forward pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/fit_blocks.h"
#include "engine/fit_math.h"
#include "engine/fit_params.h"
#include "gradient_check.h"

namespace oskelo::engine {
namespace {

using testing::check_gradients;
using testing::Tolerance;

// Filter parameters go through coefficient derivatives taken by forward differences, so their
// gradients hold to a fraction of a percent only; everything else is exact.
const Tolerance kFilterParams{2e-2, 1e-7, 1e-6};
// The first two numbers bound the error and the third is the step of the central difference.
const Tolerance kExact{1e-6, 1e-9, 1e-6};
// Inputs move by a larger step: the passes are linear in them or nearly so, and the sums over
// a few hundred samples would drown a tiny step in rounding.
const Tolerance kInput{1e-6, 1e-9, 1e-4};

// ---- registry and optimiser ----

TEST(ParameterRegistry, RefusesRepeatedIdsAndDimensionsBelowOne) {
  ParameterRegistry reg;
  ASSERT_TRUE(reg.add(1, {2, 3}, 0.5).ok());
  // The second add uses another shape, so the refusal rests on the id alone.
  EXPECT_FALSE(reg.add(1, {1}, 0.0).ok());
  EXPECT_FALSE(reg.add(2, {3, 0}, 0.0).ok());
  EXPECT_FALSE(reg.add(3, {}, 0.0).ok());
  // Refused calls leave no trace: the count stays at one, and looking up id 2 below finds nothing.
  ASSERT_EQ(reg.size(), 1u);
  const ParameterEntry* e = reg.find(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size(), 6u);
  // Gradient and moments have to start at zero, since Adam's bias correction assumes moments that
  // begin there.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(e->values[i], 0.5);
    EXPECT_EQ(e->gradient[i], 0.0);
    EXPECT_EQ(e->first_moment[i], 0.0);
    EXPECT_EQ(e->second_moment[i], 0.0);
  }
  EXPECT_EQ(reg.find(2), nullptr);
}

TEST(ParameterRegistry, AdamStepsAgainstTheGradientWithBiasCorrection) {
  ParameterRegistry reg;
  ParameterEntry* e = *reg.add(param_id(1, 2, 3, 4), {2}, 1.0);
  // In order: learning rate, decay of the first moment, decay of the second moment, and the
  // epsilon that keeps the division finite.
  const AdamSettings adam{0.01, 0.9, 0.999, 1e-8};
  e->gradient[0] = 0.3;
  e->gradient[1] = -2.0;
  // Steps count from 1. The correction divides by 1 - beta^t, which would be zero for t = 0.
  reg.adam_step(adam, 1);
  // The first step moves by lr * g / (|g| + eps) against the gradient's sign.
  EXPECT_NEAR(e->values[0], 1.0 - 0.01 * 0.3 / (0.3 + 1e-8), 1e-15);
  EXPECT_NEAR(e->values[1], 1.0 + 0.01 * 2.0 / (2.0 + 1e-8), 1e-15);
  // The moments carry over: a second step with gradient 0 still moves.
  const double before = e->values[0];
  // This clears the gradients and must keep the moments, or the second step would not move at all.
  reg.zero_gradients();
  reg.adam_step(adam, 2);
  // After the second step m = 0.9 * 0.03 = 0.027 and v is about 8.99e-5. Corrected they are 0.142
  // and 0.045, so the value moves by about 0.01 * 0.142 / 0.212 = 0.0067.
  const double m = 0.9 * 0.1 * 0.3, v = 0.999 * 0.001 * 0.09;
  EXPECT_NEAR(e->values[0], before - (m / (1 - 0.81)) * 0.01 / (std::sqrt(v / (1 - 0.998001)) + 1e-8), 1e-15);
}

TEST(ParameterRegistry, RestoresOnlyAMatchingSnapshot) {
  ParameterRegistry reg;
  // The pointer is used after another add below, so entries must keep their address while the
  // registry grows.
  ParameterEntry* a = *reg.add(1, {3}, 2.0);
  ASSERT_TRUE(reg.add(2, {1}, -1.0).ok());
  ParameterSnapshot snap;
  reg.snapshot(snap);
  a->values[1] = 9.0;
  ASSERT_TRUE(reg.restore(snap));
  EXPECT_EQ(a->values[1], 2.0);

  // Its one entry has the id and length of the snapshot's first, so only the number of entries can
  // cause the refusal.
  ParameterRegistry other;
  ASSERT_TRUE(other.add(1, {3}, 0.0).ok());
  EXPECT_FALSE(other.restore(snap)) << "another entry count";
  ParameterSnapshot wrong = snap;
  wrong[0].pop_back();
  // A value the snapshot does not hold, so a restore that copied something before noticing the
  // mismatch would show.
  a->values[0] = 5.0;
  EXPECT_FALSE(reg.restore(wrong)) << "another length";
  EXPECT_EQ(a->values[0], 5.0) << "a refused restore changes nothing";
  EXPECT_TRUE(ParameterRegistry().restore({}));
}

TEST(InitRandom, BuildsFiftyThreeBitsFromTwoDraws) {
  InitRandom rng(42);
  // A plain generator with the same seed replays the draws that InitRandom takes internally.
  std::mt19937 raw(42);
  for (int i = 0; i < 4; ++i) {
    // The two initialisers run left to right, so a is the earlier draw.
    const std::uint64_t a = raw(), b = raw();
    // The 32 bits of b sit above the top 21 bits of a, together 53, as many as a double's
    // significand holds. Dividing by 2^53 gives a value from 0 up to but not including 1. Changing
    // the order of the draws would change every seeded start value.
    const double expected = static_cast<double>((b << 21) + (a >> 11)) / 9007199254740992.0;
    EXPECT_EQ(rng.uniform(), expected);
  }
  InitRandom r2(7);
  for (int i = 0; i < 1000; ++i) {
    const double v = r2.uniform_symmetric(0.25);
    // The lower end can be reached and the upper one cannot, as uniform stays below 1.
    EXPECT_GE(v, -0.25);
    EXPECT_LT(v, 0.25);
  }
}

// ---- the passes' exp, logistic and tanh ----

TEST(FitMath, ExpAndTanhHoldDoublePrecision) {
  double worst_exp = 0, worst_tanh = 0, worst_tanh_rel = 0;
  // The odd step puts about 80000 points between round values, where an approximation could look
  // better than it is.
  for (double x = -40.0; x <= 40.0; x += 0.000997) {
    worst_exp = std::max(worst_exp, std::fabs(fit_exp(x) - std::exp(x)) / std::exp(x));
    worst_tanh = std::max(worst_tanh, std::fabs(fit_tanh(x) - std::tanh(x)));
    // Near zero tanh(x) is about x, so a small absolute error could still be large beside the
    // value; hence the relative measure. Zero itself is left out because it would divide by zero.
    if (std::fabs(x) < 0.1 && x != 0.0) {
      worst_tanh_rel = std::max(worst_tanh_rel, std::fabs(fit_tanh(x) - std::tanh(x)) / std::fabs(std::tanh(x)));
    }
  }
  EXPECT_LE(worst_exp, 4.5e-16);
  EXPECT_LE(worst_tanh, 3e-16);
  EXPECT_LE(worst_tanh_rel, 5e-15);
  // tanh(x) differs from x by about x^3 / 3, which for 3e-9 is far below what a double resolves,
  // so x itself is the expected value.
  for (double tiny : {1e-300, 1e-12, -3e-9}) EXPECT_NEAR(fit_tanh(tiny), tiny, std::fabs(tiny) * 1e-15);
  // Far out the result must settle at exactly 1 and not become infinity over infinity.
  EXPECT_EQ(fit_tanh(1e6), 1.0);
  EXPECT_EQ(fit_tanh(-1e6), -1.0);
  // exp(709) is still finite in a double, so the result is a tiny number near 1.2e-308 and not
  // zero.
  EXPECT_NEAR(logistic(-1e6), 1.0 / (1.0 + std::exp(709.0)), 1e-322) << "the argument stops at 709";
  EXPECT_EQ(logistic(1e6), 1.0);
  // Limiting the argument must not turn NaN into an ordinary number, or a fit that has diverged
  // would go unnoticed.
  EXPECT_TRUE(std::isnan(fit_exp(std::nan(""))));
  EXPECT_TRUE(std::isnan(fit_tanh(std::nan(""))));
  EXPECT_TRUE(std::isnan(logistic(std::nan(""))));
}

// ---- filter stages ----

struct StageCase {
  FilterKind kind;
  double frequency;
  double q;
  // In decibels. The lowpass and highpass rows carry 0, for which the override test substitutes 3.
  double gain;
  double slope;
};

// Both TEST_P bodies run once for each row of AllKinds, so a new filter kind gets its gradient
// checks from one more row.
class FilterStageKinds : public ::testing::TestWithParam<StageCase> {};

TEST_P(FilterStageKinds, BackwardMatchesCentralDifferences) {
  const StageCase c = GetParam();
  ParameterRegistry reg;
  const FilterStage stage =
      *FilterStage::create(reg, param_id(5, 0, 0, 0), 48000.0, {c.kind, c.frequency, c.q, c.gain, c.slope});
  Doubles x = testing::test_signal(300, 3);
  // forward fills the cache and backward reads it, so a backward pass belongs to the latest
  // forward pass made with the same cache.
  FilterCache cache;
  // Declared outside the closure because the returned span points into it and must outlive the
  // call.
  Doubles dx;
  check_gradients(
      reg, x, [&] { return *stage.forward(x, cache, {}); },
      [&](const Doubles& dy) {
        dx.assign(dy.size(), 0.0);
        EXPECT_TRUE(stage.backward(dy, cache, dx).ok());
        return std::span<const double>(dx);
      },
      kFilterParams, kInput);
}

TEST_P(FilterStageKinds, AnOverriddenValueReportsItsGradientInTheCache) {
  const StageCase c = GetParam();
  ParameterRegistry reg;
  // The stage's own gain stays at 0 dB while the override supplies another value, so reading the
  // wrong one would change the result.
  const FilterStage stage =
      *FilterStage::create(reg, param_id(5, 0, 0, 0), 48000.0, {c.kind, c.frequency, c.q, 0.0, c.slope});
  const Doubles x = testing::test_signal(300, 4);
  const Doubles w = testing::probe_weights(300, 4);
  double gain = c.gain == 0.0 ? 3.0 : c.gain;
  FilterCache cache;
  // The output is reduced to the number w . y. Its derivative with respect to y is w, which is why
  // w is what backward receives below.
  auto probe = [&] {
    FilterOverrides o;
    o[kGain] = gain;
    return testing::dot(w, *stage.forward(x, cache, o));
  };
  const double numeric = testing::central_difference(probe, gain, 1e-6);
  // The central difference leaves the cache at a displaced gain, so one more pass at the true gain
  // must refill it before backward.
  probe();
  // Cleared so that the zero expected of the stored gain's gradient speaks for this backward pass
  // alone.
  reg.zero_gradients();
  Doubles dx(300);
  ASSERT_TRUE(stage.backward(w, cache, dx).ok());
  EXPECT_TRUE(cache.fixed[kGain]);
  testing::expect_gradient(cache.fixed_gradient[kGain], numeric, 2e-2, 1e-7, "fixed gain");
  EXPECT_EQ(reg.find(param_id(5, 0, 0, kFilterGain))->gradient[0], 0.0) << "the overridden parameter learns nothing";
}

INSTANTIATE_TEST_SUITE_P(AllKinds, FilterStageKinds,
                         ::testing::Values(StageCase{FilterKind::low_shelf, 300.0, 0.707, 4.0, 0.8},
                                           StageCase{FilterKind::high_shelf, 3000.0, 0.707, -5.0, 1.3},
                                           StageCase{FilterKind::peaking, 1500.0, 2.0, 6.0, 1.0},
                                           StageCase{FilterKind::lowpass, 6000.0, 0.9, 0.0, 1.0},
                                           StageCase{FilterKind::highpass, 200.0, 1.2, 0.0, 1.0}));

TEST(FilterStage, PeakingAndShelvesAtZeroDecibelsPassTheSignal) {
  // At 0 dB these kinds have equal numerator and denominator, so the filter is an identity up to
  // rounding. Lowpass and highpass have no such setting.
  for (FilterKind kind : {FilterKind::peaking, FilterKind::low_shelf, FilterKind::high_shelf}) {
    ParameterRegistry reg;
    const FilterStage stage = *FilterStage::create(reg, 0, 48000.0, {kind, 1000.0, 1.0, 0.0, 1.0});
    const Doubles x = testing::test_signal(200, 5);
    FilterCache cache;
    const auto y = *stage.forward(x, cache, {});
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-12) << static_cast<int>(kind);
  }
}

TEST(FilterStage, OverridesAreClampedIntoTheRangeAndTheTopStepsBackwards) {
  ParameterRegistry reg;
  const FilterStage stage = *FilterStage::create(reg, 0, 48000.0, {FilterKind::peaking, 1000.0, 1.0, 0.0, 1.0});
  // The top lies 100 Hz under half the sample rate: 24000 - 100 here, and 22050 - 100 = 21950 for
  // 44.1 kHz below.
  EXPECT_DOUBLE_EQ(stage.range(kFrequency)[1], 23900.0);
  FilterOverrides o;
  o[kFrequency] = 30000.0;
  o[kGain] = 6.0;
  FilterCache cache;
  ASSERT_TRUE(stage.forward(testing::test_signal(50, 1), cache, o).ok());
  // Q is read back from the stage, so the comparison does not depend on how the stage stores it.
  const BiquadCoefficients expected =
      biquad_coefficients(FilterKind::peaking, 48000.0, {23900.0, stage.physical_values()[kQ], 6.0, 1.0});
  for (std::size_t k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(cache.coef[k], expected[k]);
  // At the top of its range the derivative is taken one step down, not over a zero step.
  const BiquadCoefficients below =
      biquad_coefficients(FilterKind::peaking, 48000.0, {23900.0 - 23.9, stage.physical_values()[kQ], 6.0, 1.0});
  // The step is a thousandth of the value, 23.9 Hz at 23900 Hz. A forward step would be clamped
  // back to the top and give 0 / 0, hence the check for a finite result first.
  for (std::size_t k = 0; k < 5; ++k) {
    ASSERT_TRUE(std::isfinite(cache.jacobian[k][kFrequency]));
    EXPECT_NEAR(cache.jacobian[k][kFrequency], (expected[k] - below[k]) / 23.9, 1e-9);
  }
  ParameterRegistry reg44;
  EXPECT_DOUBLE_EQ(FilterStage::create(reg44, 0, 44100.0, {}).value().range(kFrequency)[1], 21950.0);
}

TEST(FilterList, NeedsAStageAndPropagatesThroughAll) {
  EXPECT_FALSE(FilterList::create({}).ok());
  ParameterRegistry reg;
  const FilterList list = *FilterList::standard(reg, param_id(3, 1, 0, 0), 0, 48000.0);
  // Three stages of four parameters each: frequency, Q, gain and slope. The lookup below finds the
  // slope of the last stage, position 2.
  EXPECT_EQ(reg.size(), 12u);
  EXPECT_NE(reg.find(param_id(3, 1, 2, kFilterSlope)), nullptr);
  // Move the stages off their 0 dB start so that every parameter matters.
  for (ParameterEntry& e : reg) e.values[0] += 0.3;
  Doubles x = testing::test_signal(256, 6);
  FilterListCache cache;
  Doubles dx;
  check_gradients(
      reg, x, [&] { return *list.forward(x, cache); },
      [&](const Doubles& dy) {
        dx.assign(dy.size(), 0.0);
        EXPECT_TRUE(list.backward(dy, cache, dx).ok());
        return std::span<const double>(dx);
      },
      kFilterParams, kInput);
}

// ---- GRU ----

class GruSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(GruSizes, BackwardThroughTimeMatchesCentralDifferences) {
  const auto [inputs, hidden] = GetParam();
  ParameterRegistry reg;
  InitRandom rng(11);
  // Not const, since the cell carries its hidden state from one forward pass to the next.
  GruCell gru = *GruCell::create(reg, param_id(4, 0, 0, 0), inputs, hidden, rng);
  // Biases and recurrent weights off their start values, so every gate term is exercised.
  for (ParameterEntry& e : reg) {
    for (double& v : e.values) v += rng.uniform_symmetric(0.3);
  }
  // The inputs of one time step lie side by side, so 40 steps of two inputs take 80 values.
  Doubles x = testing::test_signal(static_cast<std::size_t>(40 * inputs), 8, 1.0);
  GruCache cache;
  Doubles dx;
  check_gradients(
      reg, x,
      [&] {
        // Without the reset each probe would start from the state the last one left, and the
        // differences would measure that as well as the moved value.
        gru.reset();
        return *gru.forward(x, cache);
      },
      [&](const Doubles& dy) {
        // Sized from x, not from dy: with 2 inputs and 3 hidden units the input has 80 values and
        // the output 120.
        dx.assign(x.size(), 0.0);
        EXPECT_TRUE(gru.backward(dy, cache, dx).ok());
        return std::span<const double>(dx);
      },
      kExact, kInput);
}

// The second shape uses two different sizes, so swapped rows and columns cannot cancel out.
INSTANTIATE_TEST_SUITE_P(Shapes, GruSizes, ::testing::Values(std::pair{1, 1}, std::pair{2, 3}));

TEST(GruCell, StartsSilentAndChecksLengths) {
  ParameterRegistry reg;
  InitRandom rng(1);
  GruCell one = *GruCell::create(reg, param_id(4, 0, 0, 0), 1, 1, rng);
  GruCache cache;
  const Doubles zeros(17, 0.0);
  const std::span<const double> silent = *one.forward(zeros, cache);
  for (double v : silent) EXPECT_EQ(v, 0.0);
  // With one hidden unit each identity is a single 1, and the matrix is three of them on top of
  // each other; index 2 is the last.
  EXPECT_EQ(reg.find(param_id(4, 0, 0, kGruRecurrentWeights))->values[2], 1.0) << "stacked identities";

  // Another id base, because the registry already holds the first cell's ids and would refuse
  // them.
  GruCell two = *GruCell::create(reg, param_id(4, 1, 0, 0), 2, 1, rng);
  EXPECT_FALSE(two.forward(Doubles(7, 0.0), cache).ok()) << "an odd length for two inputs";
  // Eight values make four steps of two inputs and so four outputs, which the three gradients
  // given to backward below do not match.
  ASSERT_TRUE(two.forward(Doubles(8, 0.0), cache).ok());
  Doubles dx(8);
  EXPECT_FALSE(two.backward(Doubles(3, 0.0), cache, dx).ok());
}

// ---- control networks ----

TEST(ControlNetwork, BackwardMatchesCentralDifferences) {
  ParameterRegistry reg;
  InitRandom rng(5);
  LayerStack net = *control_network(reg, 6, 3, 8, 3, true, rng);
  ASSERT_EQ(net.layers().size(), 6u);
  EXPECT_EQ(net.input_size(), 3);
  EXPECT_EQ(net.output_size(), 3);
  // The ids carry the position in the stack: position 4 is the last dense layer, and position 5 is
  // the closing activation.
  EXPECT_NE(reg.find(param_id(6, 4, 0, kDenseBias)), nullptr);
  Doubles x{0.3, -0.6, 0.9};
  // No cache is passed: the layers keep what backward needs, so it has to follow the forward pass
  // it belongs to.
  check_gradients(
      reg, x, [&] { return *net.forward(x); }, [&](const Doubles& dy) { return *net.backward(dy); }, kExact, kInput);
  const std::span<const double> out = *net.forward(x);
  // The outputs stay strictly between 0 and 1, as a logistic does for moderate arguments.
  for (double y : out) {
    EXPECT_GT(y, 0.0);
    EXPECT_LT(y, 1.0);
  }
}

TEST(ControlNetwork, RefusesSizesThatDoNotChain) {
  LayerStack stack;
  EXPECT_FALSE(stack.forward(Doubles{1.0}).ok()) << "an empty stack";
  ASSERT_TRUE(stack.append(std::make_unique<LeakyLayer>(4, 0.1)).ok());
  EXPECT_FALSE(stack.append(std::make_unique<SigmoidLayer>(3)).ok());
  EXPECT_FALSE(stack.forward(Doubles(3, 0.0)).ok()) << "an input of the wrong size";
  ParameterRegistry reg;
  InitRandom rng(1);
  auto dense = *DenseLayer::create(reg, 0, 2, 4, rng);
  // The layer is checked on its own first, since the append below moves it away.
  EXPECT_FALSE(dense->forward(Doubles(3, 0.0)).ok());
  EXPECT_FALSE(stack.append(std::move(dense)).ok()) << "two inputs after four outputs";
}

// ---- band ----

TEST(GruBand, BackwardMatchesCentralDifferencesForSignalGainsAndParameters) {
  ParameterRegistry reg;
  InitRandom rng(21);
  GruBand band = *GruBand::create(reg, param_id(3, 0, 0, 0), param_id(4, 0, 0, 0), 48000.0, rng);
  EXPECT_EQ(reg.size(), 28u);
  // Shifts the first value of every parameter off its start, as at 0 dB some filter parameters
  // would have no effect to measure.
  for (ParameterEntry& e : reg) e.values[0] += 0.2;
  Doubles x = testing::test_signal(200, 9);
  GruBandCache cache;
  // Captured by reference in forward, so that the central differences below can move them.
  double pre = 2.5, post = 0.7;
  BandGradients d;
  auto forward = [&] { return *band.forward(x, pre, post, cache); };
  Doubles dx;
  check_gradients(
      reg, x, forward,
      [&](const Doubles& dy) {
        dx.assign(dy.size(), 0.0);
        // The gradients of the two gains are kept beside the returned dx and compared after
        // check_gradients is done.
        d = *band.backward(dy, cache, dx);
        return std::span<const double>(dx);
      },
      kFilterParams, kInput);
  // d was computed from the dy that check_gradients passed in, so these weights must be the same
  // ones. Another seed would compare the gradients of two different sums.
  const Doubles w = testing::probe_weights(200, 7);
  auto probe = [&] { return testing::dot(w, forward()); };
  // The gains enter without coefficient derivatives, so they are held to a much tighter bound than
  // the filter parameters.
  testing::expect_gradient(d.d_pre, testing::central_difference(probe, pre, 1e-6), 1e-6, 1e-9, "d_pre");
  testing::expect_gradient(d.d_post, testing::central_difference(probe, post, 1e-6), 1e-6, 1e-9, "d_post");
}

}  // namespace
}  // namespace oskelo::engine
