// Building the amp model and its forward and backward passes. The control networks read only
// knob values, so each runs once per pass; the gains they set reach the stages as overrides,
// and the stages' gradients with regard to those gains come back to the networks.
#include "engine/amp_chain.h"

#include <cmath>

#include "engine/engine_error.h"
#include "engine/fit_math.h"

namespace oskelo::engine {
namespace {

template <class Buffer>
void fit_size(Buffer& b, std::size_t n) {
  if (b.size() != n) b.resize(n);
}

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
  if (sample_rate < 1 || stage_count < 1) return engine_error("chain: rate or stage count below 1");
  std::unique_ptr<AmpModel> model(new AmpModel(sample_rate, stage_count, seed));
  OSK_TRY_STATUS(model->build_sections());
  return model;
}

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
  OSK_TRY(preamp_.network, control_network(reg, kPreampNetwork, 1, 32, 2 * stage_count_, true, rng_));

  const std::array<FilterSettings, 3> tone{{
      {FilterKind::low_shelf, 120.0, kQ0707, 0.0, 1.0},
      {FilterKind::peaking, 1000.0, 1.0, 0.0, 1.0},
      {FilterKind::high_shelf, 5000.0, kQ0707, 0.0, 1.0},
  }};
  for (std::uint64_t j = 0; j < 3; ++j) {
    OSK_TRY(tone_.filters[j], FilterStage::create(reg, param_id(kToneFilters, 0, j, 0), fs, tone[j]));
  }
  OSK_TRY(tone_.gain_low, reg.add(param_id(kToneRange, 0, 0, kScalarA), {1}, -15.0));
  OSK_TRY(tone_.gain_high, reg.add(param_id(kToneRange, 0, 0, kScalarB), {1}, 15.0));
  OSK_TRY(tone_.network, control_network(reg, kToneNetwork, 3, 32, 3, true, rng_));

  OSK_TRY(tilt_.shelves[0], FilterStage::create(reg, param_id(kTiltFilters, 0, 0, 0), fs,
                                                {FilterKind::low_shelf, 1200.0, kQ0707, 0.0, 1.0}));
  OSK_TRY(tilt_.shelves[1], FilterStage::create(reg, param_id(kTiltFilters, 0, 1, 0), fs,
                                                {FilterKind::high_shelf, 1200.0, kQ0707, 0.0, 1.0}));

  OSK_TRY(power_.presence, FilterStage::create(reg, param_id(kPresence, 0, 0, 0), fs,
                                               {FilterKind::high_shelf, 4000.0, kQ0707, 0.0, 1.0}));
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

Result<std::span<const double>> AmpModel::forward(std::span<const double> x, const Knobs& knobs, ChainCache& c) {
  const std::size_t n = x.size();
  const auto S = static_cast<std::size_t>(stage_count_);
  fit_size(c.preamp, S);
  fit_size(c.pre, S);
  fit_size(c.post, S);

  // Preamp.
  {
    const double m1 = knobs.mapped(0);
    OSK_TRY(const std::span<const double> o, preamp_.network.forward(std::span<const double>(&m1, 1)));
    const double pre_low = preamp_.pre_gain_low->values[0];
    const double pre_high = preamp_.pre_gain_high->values[0];
    const double post_low = preamp_.post_gain_low->values[0];
    const double post_high = preamp_.post_gain_high->values[0];
    for (std::size_t i = 0; i < S; ++i) {
      c.pre[i] = pre_low + (pre_high - pre_low) * o[i];
      c.post[i] = post_low + (post_high - post_low) * o[S + i];
    }
  }
  std::span<const double> signal = x;
  for (std::size_t i = 0; i < S; ++i) {
    OSK_TRY(signal, preamp_.stages[i].forward(signal, c.pre[i], c.post[i], c.preamp[i]));
  }

  // Tone.
  {
    const std::array<double, 3> m{knobs.mapped(1), knobs.mapped(2), knobs.mapped(3)};
    OSK_TRY(const std::span<const double> o, tone_.network.forward(m));
    const double low = tone_.gain_low->values[0];
    const double high = tone_.gain_high->values[0];
    for (std::size_t j = 0; j < 3; ++j) {
      signal = tone_.filters[j].forward(signal, c.tone[j], gain_override(low + (high - low) * o[j]), false);
    }
  }

  // Tilt.
  const double tilt = tilt_.depth_db * knobs.mapped(6);
  signal = tilt_.shelves[0].forward(signal, c.tilt[0], gain_override(-tilt), false);
  signal = tilt_.shelves[1].forward(signal, c.tilt[1], gain_override(tilt), false);

  // Power.
  {
    const double m5 = knobs.mapped(4);
    fit_size(c.power_in, n);
    for (std::size_t i = 0; i < n; ++i) c.power_in[i] = m5 * signal[i];
    const double m6 = knobs.mapped(5);
    OSK_TRY(const std::span<const double> a, power_.network.forward(std::span<const double>(&m6, 1)));
    const double low = power_.presence_low->values[0];
    const double high = power_.presence_high->values[0];
    const std::span<const double> s =
        power_.presence.forward(c.power_in, c.presence, gain_override(low + (high - low) * a[0]), false);
    fit_size(c.positive_in, n);
    fit_size(c.negative_in, n);
    for (std::size_t i = 0; i < n; ++i) {
      c.positive_in[i] = fit_tanh(power_.drive * s[i]);
      c.negative_in[i] = fit_tanh(-power_.drive * s[i]);
    }
    OSK_TRY(const std::span<const double> p, power_.bands[0].forward(c.positive_in, 1.0, 1.0, c.bands[0]));
    OSK_TRY(const std::span<const double> q, power_.bands[1].forward(c.negative_in, 1.0, 1.0, c.bands[1]));
    fit_size(c.power_out, n);
    for (std::size_t i = 0; i < n; ++i) c.power_out[i] = p[i] + q[i];
  }

  // Output.
  output_.gru.reset();
  OSK_TRY(signal, output_.gru.forward(c.power_out, c.output_gru));
  signal = output_.filters[0].forward(signal, c.output_filters[0], {}, false);
  signal = output_.filters[1].forward(signal, c.output_filters[1], {}, false);
  const double gain = output_.gain->values[0];
  fit_size(c.output, n);
  for (std::size_t i = 0; i < n; ++i) c.output[i] = gain * signal[i];
  return std::span<const double>(c.output);
}

Result<std::span<const double>> AmpModel::backward(std::span<const double> dy, const Knobs& knobs, ChainCache& c) {
  const std::size_t n = c.output.size();
  const auto S = static_cast<std::size_t>(stage_count_);
  if (dy.size() != n || c.preamp.size() != S) return engine_error("chain: gradient of the wrong length");
  fit_size(c.ga, n);
  fit_size(c.gb, n);
  fit_size(c.gc, n);
  double* ga = c.ga.data();

  // Output: y = gain * w.
  {
    const std::span<const double> w = c.output_filters[1].output;
    const double gain = output_.gain->values[0];
    double dgain = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      dgain += dy[i] * w[i];
      ga[i] = gain * dy[i];
    }
    output_.gain->gradient[0] += dgain;
    OSK_TRY_STATUS(output_.filters[1].backward(c.ga, c.output_filters[0].output, c.output_filters[1], c.ga));
    OSK_TRY_STATUS(output_.filters[0].backward(c.ga, c.output_gru.output, c.output_filters[0], c.ga));
    OSK_TRY_STATUS(output_.gru.backward(c.ga, c.output_gru, c.gb));
  }

  // Power: out = P(tanh(d s)) + N(tanh(-d s)).
  {
    OSK_TRY(const BandGradients unused_p, power_.bands[0].backward(c.gb, 1.0, 1.0, c.bands[0], c.gc));
    OSK_TRY(const BandGradients unused_n, power_.bands[1].backward(c.gb, 1.0, 1.0, c.bands[1], c.ga));
    (void)unused_p;
    (void)unused_n;
    const double d = power_.drive;
    for (std::size_t i = 0; i < n; ++i) {
      const double tp = c.positive_in[i];
      const double tn = c.negative_in[i];
      ga[i] = d * (1.0 - tp * tp) * c.gc[i] - d * (1.0 - tn * tn) * ga[i];
    }
    OSK_TRY_STATUS(power_.presence.backward(c.ga, c.power_in, c.presence, c.ga));
    const double range = power_.presence_high->values[0] - power_.presence_low->values[0];
    fit_size(c.presence_grad, 1);
    c.presence_grad[0] = range * c.presence.fixed_gradient[kGain];
    OSK_TRY(const auto unused, power_.network.backward(c.presence_grad));
    (void)unused;
    const double m5 = knobs.mapped(4);
    for (std::size_t i = 0; i < n; ++i) ga[i] *= m5;
  }

  // Tilt: the fixed gains pass nothing further.
  OSK_TRY_STATUS(tilt_.shelves[1].backward(c.ga, c.tilt[0].output, c.tilt[1], c.ga));
  OSK_TRY_STATUS(tilt_.shelves[0].backward(c.ga, c.tone[2].output, c.tilt[0], c.ga));

  // Tone.
  {
    const std::span<const double> preamp_out = c.preamp[S - 1].second.stages.back().output;
    OSK_TRY_STATUS(tone_.filters[2].backward(c.ga, c.tone[1].output, c.tone[2], c.ga));
    OSK_TRY_STATUS(tone_.filters[1].backward(c.ga, c.tone[0].output, c.tone[1], c.ga));
    OSK_TRY_STATUS(tone_.filters[0].backward(c.ga, preamp_out, c.tone[0], c.ga));
    const double range = tone_.gain_high->values[0] - tone_.gain_low->values[0];
    fit_size(c.tone_grad, 3);
    for (std::size_t j = 0; j < 3; ++j) c.tone_grad[j] = range * c.tone[j].fixed_gradient[kGain];
    OSK_TRY(const auto unused, tone_.network.backward(c.tone_grad));
    (void)unused;
  }

  // Preamp.
  {
    fit_size(c.preamp_grad, 2 * S);
    const double pre_range = preamp_.pre_gain_high->values[0] - preamp_.pre_gain_low->values[0];
    const double post_range = preamp_.post_gain_high->values[0] - preamp_.post_gain_low->values[0];
    for (std::size_t i = S; i-- > 0;) {
      OSK_TRY(const BandGradients d, preamp_.stages[i].backward(c.ga, c.pre[i], c.post[i], c.preamp[i], c.ga));
      c.preamp_grad[i] = pre_range * d.d_pre;
      c.preamp_grad[S + i] = post_range * d.d_post;
    }
    OSK_TRY(const auto unused, preamp_.network.backward(c.preamp_grad));
    (void)unused;
  }
  return std::span<const double>(c.ga);
}

void fold_knob_layer(AmpModel& model, double v) {
  ParameterEntry* a = model.registry().find(param_id(kPreampNetwork, 0, 0, kDenseWeights));
  ParameterEntry* b = model.registry().find(param_id(kPreampNetwork, 0, 0, kDenseBias));
  if (!a || !b || a->shape.size() != 2 || a->shape[1] != 1 || a->size() != b->size()) return;
  for (std::size_t j = 0; j < a->size(); ++j) {
    b->values[j] += v * a->values[j];
    a->values[j] = 0.0;
  }
}

}  // namespace oskelo::engine
