// Building the amp model and its forward and backward passes. The control networks read only
// knob values, so each runs once per pass; the gains they set reach the stages as overrides,
// and the stages' gradients with regard to those gains come back to the networks.
#include "engine/amp_chain.h"

#include <cmath>

#include "engine/engine_error.h"
#include "engine/fit_passes.h"

namespace oskelo::engine {
namespace {

// Resizes only when the length changes, so a cache used again at the same shape keeps its storage.
// It also keeps its old values: callers must write every cell they later read.
template <class Buffer>
void fit_size(Buffer& b, std::size_t n) {
  if (b.size() != n) b.resize(n);
}

// Only the gain is overridden; the stage's other settings are left to the stage itself.
FilterOverrides gain_override(double gain) {
  FilterOverrides o;
  o[kGain] = gain;
  return o;
}

// 0.1 as the chain stores it: rounded to a 32-bit float, widened.
constexpr double kTenth = static_cast<double>(0.1f);

}  // namespace

Result<std::unique_ptr<AmpModel>> AmpModel::build(std::int32_t sample_rate, std::int32_t stage_count,
                                                  std::optional<std::uint32_t> seed) {
  // The later code relies on at least one stage: backward_lanes reads `c.preamp[S - 1]`.
  if (sample_rate < 1 || stage_count < 1) return engine_error("chain: rate or stage count below 1");
  std::unique_ptr<AmpModel> model(new AmpModel(sample_rate, stage_count, seed));
  // The unique_ptr already owns the model, so a section that fails to build releases it and only
  // the error leaves.
  OSK_TRY_STATUS(model->build_sections());
  return model;
}

// Registers the parameters section by section and stops at the first failure. The steps given
// `rng_` share one generator, so reordering them can change the starting values that a given seed
// produces.
Status AmpModel::build_sections() {
  ParameterRegistry& reg = registry_;
  const double fs = sample_rate_;
  const auto S = static_cast<std::uint64_t>(stage_count_);

  OSK_TRY(preamp_.pre_gain_low, reg.add(param_id(kPreampScalars, 0, 0, kScalarA), {1}, kTenth));
  OSK_TRY(preamp_.pre_gain_high, reg.add(param_id(kPreampScalars, 0, 0, kScalarB), {1}, 10.0));
  OSK_TRY(preamp_.post_gain_low,
          reg.add(param_id(kPreampScalars, 0, 0, kScalarC), {1, static_cast<std::int64_t>(S)}, kTenth));
  OSK_TRY(preamp_.post_gain_high, reg.add(param_id(kPreampScalars, 0, 0, kScalarD), {1}, 1.0));
  for (std::uint64_t i = 0; i < S; ++i) {
    OSK_TRY(GruBand band, GruBand::create(reg, param_id(kPreampFilters, i, 0, 0), param_id(kPreampGrus, i, 0, 0),
                                          fs, rng_));
    preamp_.stages.push_back(std::move(band));
  }
  // Two outputs for each stage: the first S set the gains before the stages, the next S the gains
  // after them. With three stages, outputs 0 to 2 are the former and 3 to 5 the latter.
  OSK_TRY(preamp_.network, control_network(reg, kPreampNetwork, 1, 32, 2 * stage_count_, true, rng_));

  // Starting settings of the three tone filters. forward_lanes replaces their gains on each pass
  // with what `tone_.network` yields.
  const std::array<FilterSettings, 3> tone{{
      {FilterKind::low_shelf, 120.0, kQ0707, 0.0, 1.0},
      {FilterKind::peaking, 1000.0, 1.0, 0.0, 1.0},
      {FilterKind::high_shelf, 5000.0, kQ0707, 0.0, 1.0},
  }};
  for (std::uint64_t j = 0; j < 3; ++j) {
    OSK_TRY(tone_.filters[j], FilterStage::create(reg, param_id(kToneFilters, 0, j, 0), fs, tone[j]));
  }
  // The ends of the range that a network output is spread over: an output of 0.75 becomes -15 + 30
  // * 0.75 = 7.5.
  OSK_TRY(tone_.gain_low, reg.add(param_id(kToneRange, 0, 0, kScalarA), {1}, -15.0));
  OSK_TRY(tone_.gain_high, reg.add(param_id(kToneRange, 0, 0, kScalarB), {1}, 15.0));
  OSK_TRY(tone_.network, control_network(reg, kToneNetwork, 3, 32, 3, true, rng_));

  // Both tilt shelves start at the same frequency, and forward_lanes gives them opposite gains, so
  // one side rises as the other falls.
  OSK_TRY(tilt_.shelves[0], FilterStage::create(reg, param_id(kTiltFilters, 0, 0, 0), fs,
                                                {FilterKind::low_shelf, 1200.0, kQ0707, 0.0, 1.0}));
  OSK_TRY(tilt_.shelves[1], FilterStage::create(reg, param_id(kTiltFilters, 0, 1, 0), fs,
                                                {FilterKind::high_shelf, 1200.0, kQ0707, 0.0, 1.0}));

  OSK_TRY(power_.presence, FilterStage::create(reg, param_id(kPresence, 0, 0, 0), fs,
                                               {FilterKind::high_shelf, 4000.0, kQ0707, 0.0, 1.0}));
  // One band for each half of the split signal: index 0 takes the tanh of the driven signal, index
  // 1 the tanh of its negative.
  for (std::uint64_t half = 0; half < 2; ++half) {
    OSK_TRY(power_.bands[half], GruBand::create(reg, param_id(kPowerFilters, half, 0, 0),
                                                param_id(kPowerGrus, half, 0, 0), fs, rng_));
  }
  OSK_TRY(power_.presence_low, reg.add(param_id(kPresence, 0, 0, kScalarA), {1}, -6.0));
  OSK_TRY(power_.presence_high, reg.add(param_id(kPresence, 0, 0, kScalarB), {1}, 6.0));
  OSK_TRY(power_.network, control_network(reg, kPresenceNetwork, 1, 16, 1, false, rng_));

  OSK_TRY(output_.gru, GruCell::create(reg, param_id(kOutputGru, 0, 0, 0), 1, 1, rng_));
  OSK_TRY(output_.filters[0], FilterStage::create(reg, param_id(kOutputFilters, 0, 0, 0), fs,
                                                  {FilterKind::highpass, 70.0, kQ0707, 0.0, 1.0}));
  OSK_TRY(output_.filters[1], FilterStage::create(reg, param_id(kOutputFilters, 0, 1, 0), fs,
                                                  {FilterKind::lowpass, 8000.0, kQ0707, 0.0, 1.0}));
  OSK_TRY(output_.gain, reg.add(param_id(kOutputGain, 0, 0, kScalarA), {1}, 1.0));
  return {};
}

// Half of what a pass can hold, because the power section runs two lanes for each lane of the
// chain. With room for 8 lanes in a pass, the chain takes 4.
std::size_t chain_lanes() { return max_pass_lanes() / 2; }

Result<std::span<const double>> AmpModel::forward(std::span<const double> x, const Knobs& knobs, ChainCache& c) {
  return forward_lanes(x, 1, knobs, c);
}

// Needs a preceding forward on the same cache with a single lane, since the cache supplies the
// frame count, the lane count and the signals.
Result<std::span<const double>> AmpModel::backward(std::span<const double> dy, const Knobs& knobs, ChainCache& c) {
  return backward_lanes(dy, 1, knobs, c);
}

// Runs `lanes` signals at once, interleaved by frame: lane l of frame t is at `x[t * lanes + l]`.
// Each section leaves its signals and plans in `c` for backward_lanes. The returned span points
// into `c.output`, so it holds only until `c` is used for another forward pass or destroyed.
Result<std::span<const double>> AmpModel::forward_lanes(std::span<const double> x, std::size_t lanes,
                                                        const Knobs& knobs, ChainCache& c) {
  const std::size_t L = lanes;
  // The test for zero lanes comes first, so the remainder never divides by zero. A length that
  // does not split evenly, such as 10 values over 4 lanes, is refused.
  if (L < 1 || L > chain_lanes() || x.size() % L != 0) return engine_error("chain: a lane count it does not take");
  const std::size_t T = x.size() / L;
  const auto S = static_cast<std::size_t>(stage_count_);
  c.frames = T;
  c.lanes = L;
  fit_size(c.pre, S);
  fit_size(c.post, S);
  fit_size(c.preamp_plans, S);
  fit_size(c.preamp, S);
  // Two frames of silence precede the signal as the history a second-order filter looks back on.
  // With two lanes that is four zeros, and `x` starts at index 4.
  fit_size(c.input, (T + 2) * L);
  std::fill_n(c.input.begin(), 2 * L, 0.0);
  std::copy(x.begin(), x.end(), c.input.begin() + static_cast<std::ptrdiff_t>(2 * L));

  // Preamp.
  {
    const double m1 = knobs.mapped(0);
    OSK_TRY(const std::span<const double> o, preamp_.network.forward(std::span<const double>(&m1, 1)));
    const double pre_low = preamp_.pre_gain_low->values[0];
    const double pre_high = preamp_.pre_gain_high->values[0];
    const double post_low = preamp_.post_gain_low->values[0];
    const double post_high = preamp_.post_gain_high->values[0];
    for (std::size_t i = 0; i < S; ++i) {
      // Linear from the low end to the high end: with the starting values 0.1 and 10, an output of
      // 0.5 gives about 5.05.
      c.pre[i] = pre_low + (pre_high - pre_low) * o[i];
      c.post[i] = post_low + (post_high - post_low) * o[S + i];
    }
  }
  const double* signal = c.input.data();
  // The input is packed, with exactly L values to a frame, but a pass may space its frames
  // differently. Pointer and stride must therefore always move on together.
  std::size_t stride = L;
  for (std::size_t i = 0; i < S; ++i) {
    OSK_TRY_STATUS(c.preamp[i].resize(PassLayout::band, T, L));
    preamp_.stages[i].write(c.preamp_plans[i], c.preamp[i], 0, L, c.pre[i], c.post[i]);
    c.preamp[i].forward(signal, stride);
    // The next stage reads this stage's output in place, without a copy. Each stage has its own
    // pass in the cache because backward_lanes needs all of these signals again.
    signal = c.preamp[i].output();
    stride = c.preamp[i].stride();
  }

  // Tone, tilt and the presence shelf, whose input is the level m5 times the tilt's output.
  {
    constexpr PassShape middle = pass_shape(PassLayout::middle);
    OSK_TRY_STATUS(c.middle.resize(PassLayout::middle, T, L));
    const std::array<double, 3> m{knobs.mapped(1), knobs.mapped(2), knobs.mapped(3)};
    OSK_TRY(const std::span<const double> o, tone_.network.forward(m));
    const double low = tone_.gain_low->values[0];
    const double high = tone_.gain_high->values[0];
    // The index in this list also selects the gain, the plan and the filter row of the pass.
    // backward_lanes repeats the list, and the two must keep the same order.
    std::array<const FilterStage*, 6> stages{&tone_.filters[0], &tone_.filters[1], &tone_.filters[2],
                                             &tilt_.shelves[0],  &tilt_.shelves[1],  &power_.presence};
    std::array<double, 6> gains{};
    for (std::size_t j = 0; j < 3; ++j) gains[j] = low + (high - low) * o[j];
    const double tilt = tilt_.depth_db * knobs.mapped(6);
    // Equal and opposite: a depth of 6 with a knob value of 0.5 gives -3 for the first shelf and
    // +3 for the second.
    gains[3] = -tilt;
    gains[4] = tilt;
    const double m6 = knobs.mapped(5);
    OSK_TRY(const std::span<const double> a, power_.network.forward(std::span<const double>(&m6, 1)));
    gains[5] = power_.presence_low->values[0] + (power_.presence_high->values[0] - power_.presence_low->values[0]) * a[0];
    for (std::size_t j = 0; j < 6; ++j) {
      stages[j]->plan(c.middle_plans[j], gain_override(gains[j]));
      // The last argument scales the filter's input, and only the presence shelf, index 5, gets
      // something other than 1.
      stages[j]->write(c.middle_plans[j], c.middle, biquad_row(middle, static_cast<int>(j)), 0, L,
                       j == 5 ? knobs.mapped(4) : 1.0);
    }
    c.middle.forward(signal, stride);
  }

  // Power: the two halves of the soft clip through their bands, side by side in one pass.
  {
    // Each frame holds L values of the first half, then L of the second. With L = 2 and T = 3 that
    // is 5 frames of 4 cells, the first 8 cells being the silent history.
    fit_size(c.split, (T + 2) * 2 * L);
    std::fill_n(c.split.begin(), 4 * L, 0.0);
    // Reading starts behind the two history frames of the middle pass, because the split signal
    // has zeros of its own in their place.
    split_drive(c.middle.output() + 2 * c.middle.stride(), c.middle.stride(), power_.drive, T, L,
                c.split.data() + 4 * L);
    OSK_TRY_STATUS(c.power.resize(PassLayout::band, T, 2 * L));
    power_.bands[0].write(c.power_plans[0], c.power, 0, L, 1.0, 1.0);
    power_.bands[1].write(c.power_plans[1], c.power, L, L, 1.0, 1.0);
    c.power.forward(c.split.data(), 2 * L);
    fit_size(c.power_out, (T + 2) * L);
    const double* pq = c.power.output();
    const std::size_t ps = c.power.stride();
    // Adds the two halves back into one signal. It covers the two history frames too, since the
    // output pass takes its input with them in front.
    for (std::size_t t = 0; t < T + 2; ++t) {
      for (std::size_t l = 0; l < L; ++l) c.power_out[t * L + l] = pq[t * ps + l] + pq[t * ps + L + l];
    }
  }

  // Output: the GRU from a zero state, the highpass, the lowpass and the gain.
  {
    constexpr PassShape out = pass_shape(PassLayout::output);
    OSK_TRY_STATUS(c.output_pass.resize(PassLayout::output, T, L));
    output_.gru.write(c.output_pass, gru_row(out), 0, L, 1.0);
    for (std::size_t j = 0; j < 2; ++j) {
      // No overrides here: these two filters run on their own settings, as no network controls
      // them.
      output_.filters[j].plan(c.output_plans[j], {});
      output_.filters[j].write(c.output_plans[j], c.output_pass, biquad_row(out, static_cast<int>(j)), 0, L, 1.0);
    }
    c.output_pass.forward(c.power_out.data(), L);
    const double gain = output_.gain->values[0];
    fit_size(c.output, T * L);
    const std::size_t ws = c.output_pass.stride();
    // Skips the two history frames, so the result has exactly T frames, like the input.
    const double* w = c.output_pass.output() + 2 * ws;
    for (std::size_t t = 0; t < T; ++t) {
      for (std::size_t l = 0; l < L; ++l) c.output[t * L + l] = gain * w[t * ws + l];
    }
  }
  return std::span<const double>(c.output);
}

// The knob values take part through the forward pass alone: the backward pass reads what it set.
Result<std::span<const double>> AmpModel::backward_lanes(std::span<const double> dy, std::size_t used,
                                                         const Knobs& /*knobs*/, ChainCache& c) {
  // Walks the sections in reverse, turning the gradient of the output into that of the input and
  // collecting parameter gradients on the way. The cache must come from a forward pass of this
  // model, with parameters unchanged since. Lanes from `used` up still pass through the sections,
  // but add nothing to the parameter gradients.
  const std::size_t T = c.frames;
  const std::size_t L = c.lanes;
  const auto S = static_cast<std::size_t>(stage_count_);
  // `dy` must cover all lanes of the forward pass, even when fewer are used. The stage count check
  // refuses a cache filled by a model with a different number of stages.
  if (dy.size() != T * L || c.output.size() != T * L || used < 1 || used > L || c.preamp.size() != S) {
    return engine_error("chain: gradient of the wrong length");
  }
  // Twice the signal's size, because the power section carries two lanes for each one of the
  // chain. The two buffers take turns as source and target, and neither has history frames.
  fit_size(c.ga, 2 * T * L);
  fit_size(c.gb, 2 * T * L);
  double* ga = c.ga.data();
  double* gb = c.gb.data();

  // Output: y = gain * w.
  {
    constexpr PassShape out = pass_shape(PassLayout::output);
    const std::size_t ws = c.output_pass.stride();
    const double* w = c.output_pass.output() + 2 * ws;
    const double gain = output_.gain->values[0];
    double dgain = 0.0;
    for (std::size_t t = 0; t < T; ++t) {
      // The output is gain times w, so the gain's gradient is the sum of dy times w over the used
      // lanes.
      for (std::size_t l = 0; l < used; ++l) dgain += dy[t * L + l] * w[t * ws + l];
    }
    for (std::size_t i = 0; i < T * L; ++i) ga[i] = gain * dy[i];
    // Added to what is there, not assigned, so the gradients of several passes can be summed.
    output_.gain->gradient[0] += dgain;
    c.output_pass.backward(c.power_out.data(), L, ga, gb);
    for (std::size_t j = 0; j < 2; ++j) {
      output_.filters[j].take_gradient(c.output_plans[j], c.output_pass, biquad_row(out, static_cast<int>(j)), 0, used);
    }
    output_.gru.take_gradient(c.output_pass, gru_row(out), 0, used);
  }

  // Power: out = P(tanh(d s)) + N(tanh(-d s)).
  {
    for (std::size_t t = 0; t < T; ++t) {
      // The power output is a plain sum of both halves, so each half receives the same gradient.
      for (std::size_t l = 0; l < L; ++l) ga[2 * t * L + l] = ga[2 * t * L + L + l] = gb[t * L + l];
    }
    c.power.backward(c.split.data(), 2 * L, ga, ga);
    (void)power_.bands[0].take_gradient(c.power_plans[0], c.power, 0, used);
    (void)power_.bands[1].take_gradient(c.power_plans[1], c.power, L, used);
    const double d = power_.drive;
    const double* split = c.split.data() + 4 * L;
    for (std::size_t t = 0; t < T; ++t) {
      for (std::size_t l = 0; l < L; ++l) {
        const double tp = split[2 * t * L + l];
        const double tn = split[2 * t * L + L + l];
        // `split` already holds the tanh values, and the slope of tanh is one minus its square.
        // With d = 2, tp = 0.5 and tn = -0.5, both factors are 2 * 0.75 = 1.5; the second half
        // enters with a minus sign because its input was negated.
        gb[t * L + l] = d * (1.0 - tp * tp) * ga[2 * t * L + l] - d * (1.0 - tn * tn) * ga[2 * t * L + L + l];
      }
    }
  }

  // Presence, tilt and tone; the fixed gains of the tilt pass nothing further.
  {
    constexpr PassShape middle = pass_shape(PassLayout::middle);
    // The signal passed in must be the one the forward pass used, here the output of the last
    // preamp stage.
    c.middle.backward(c.preamp[S - 1].output(), c.preamp[S - 1].stride(), gb, gb);
    std::array<const FilterStage*, 6> stages{&tone_.filters[0], &tone_.filters[1], &tone_.filters[2],
                                             &tilt_.shelves[0],  &tilt_.shelves[1],  &power_.presence};
    for (std::size_t j = 0; j < 6; ++j) {
      (void)stages[j]->take_gradient(c.middle_plans[j], c.middle, biquad_row(middle, static_cast<int>(j)), 0, used);
    }
    const double presence_range = power_.presence_high->values[0] - power_.presence_low->values[0];
    fit_size(c.presence_grad, 1);
    // The chain rule for low + range * output: the gradient at the gain times the range. The
    // gain's gradient is read from the plan, so take_gradient must have run for this filter first.
    c.presence_grad[0] = presence_range * c.middle_plans[5].fixed_gradient[kGain];
    // The networks are not given the cache, so they depend on the state of their own latest
    // forward call. Another forward pass on this model in between, even with a different cache,
    // would give gradients for the wrong knob values.
    OSK_TRY(const auto unused_presence, power_.network.backward(c.presence_grad));
    (void)unused_presence;
    const double tone_range = tone_.gain_high->values[0] - tone_.gain_low->values[0];
    fit_size(c.tone_grad, 3);
    for (std::size_t j = 0; j < 3; ++j) c.tone_grad[j] = tone_range * c.middle_plans[j].fixed_gradient[kGain];
    OSK_TRY(const auto unused_tone, tone_.network.backward(c.tone_grad));
    (void)unused_tone;
  }

  // Preamp.
  {
    fit_size(c.preamp_grad, 2 * S);
    const double pre_range = preamp_.pre_gain_high->values[0] - preamp_.pre_gain_low->values[0];
    const double post_range = preamp_.post_gain_high->values[0] - preamp_.post_gain_low->values[0];
    // Counts down with an unsigned index: the test comes before the decrement, so three stages are
    // visited as 2, 1, 0 and the loop ends without wrapping into the body.
    for (std::size_t i = S; i-- > 0;) {
      if (i == 0) {
        // The first stage read the packed input with its silent history; every later stage read
        // the output of the one before.
        c.preamp[i].backward(c.input.data(), L, gb, gb);
      } else {
        c.preamp[i].backward(c.preamp[i - 1].output(), c.preamp[i - 1].stride(), gb, gb);
      }
      const BandGradients d = preamp_.stages[i].take_gradient(c.preamp_plans[i], c.preamp[i], 0, used);
      c.preamp_grad[i] = pre_range * d.d_pre;
      // The same layout as the network's outputs in the forward pass: gains before the stages
      // first, gains after them from S on.
      c.preamp_grad[S + i] = post_range * d.d_post;
    }
    OSK_TRY(const auto unused, preamp_.network.backward(c.preamp_grad));
    (void)unused;
  }
  // The gradient with regard to `x`, in the same interleaved order. It points into the cache and
  // is overwritten by the next backward pass on it.
  return std::span<const double>(c.gb.data(), T * L);
}

// Fixes the preamp network's knob at `v` by moving its share into the bias: weight 2, bias 1 and v
// = 0.5 become weight 0 and bias 2. The first layer gives the same result as before for an input
// of `v`, and from then on for any other input too. `v` must be the mapped value that the network
// is fed, not the raw knob position.
void fold_knob_layer(AmpModel& model, double v) {
  ParameterEntry* a = model.registry().find(param_id(kPreampNetwork, 0, 0, kDenseWeights));
  ParameterEntry* b = model.registry().find(param_id(kPreampNetwork, 0, 0, kDenseBias));
  // Needs one weight for each bias, that is a layer with a single input. Anything else leaves the
  // model unchanged, and the caller is not told.
  if (!a || !b || a->shape.size() != 2 || a->shape[1] != 1 || a->size() != b->size()) return;
  for (std::size_t j = 0; j < a->size(); ++j) {
    // The bias has to take the weight before it is cleared. A second call changes nothing, as the
    // weights are zero by then.
    b->values[j] += v * a->values[j];
    a->values[j] = 0.0;
  }
}

}  // namespace oskelo::engine
