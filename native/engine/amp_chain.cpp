// Building the amp model and its forward and backward passes. The control networks read only
// knob values, so each runs once per pass; the gains they set reach the stages as overrides,
// and the stages' gradients with respect to those gains come back to the networks.
#include "engine/amp_chain.h"

#include <cmath>

#include "engine/engine_error.h"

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

// A band in the sample-by-sample run: its first list at depths base .. base + 2, its GRU at
// base + 3, its second list at base + 4 .. base + 6.
struct BandRun {
  std::array<BiquadRun, 6> f;
  GruLanes<1> gru;
  double pre = 1.0;
  double post = 1.0;
  const double* in = nullptr;
  GruCache* gru_cache = nullptr;
  double* list_in[2] = {};
  double* out[6] = {};
  double* pre_gained = nullptr;
  double* post_gained = nullptr;

  void bind(GruBand& band, GruBandCache& cache, const double* input, double pre_gain, double post_gain,
            std::size_t n) {
    in = input;
    pre = pre_gain;
    post = post_gain;
    FilterListCache* lists[2] = {&cache.first, &cache.second};
    const FilterList* filters[2] = {&band.first(), &band.second()};
    for (std::size_t l = 0; l < 2; ++l) {
      fit_size(lists[l]->input, n);
      fit_size(lists[l]->stages, 3);
      list_in[l] = lists[l]->input.data();
      for (std::size_t k = 0; k < 3; ++k) {
        FilterCache& fc = lists[l]->stages[k];
        filters[l]->stages()[k].prepare(fc, {});
        fit_size(fc.output, n);
        f[3 * l + k] = BiquadRun(fc.coef);
        out[3 * l + k] = fc.output.data();
      }
    }
    fit_size(cache.pre_gained, n);
    fit_size(cache.post_gained, n);
    pre_gained = cache.pre_gained.data();
    post_gained = cache.post_gained.data();
    band.gru().size_cache(cache.gru, n);
    gru_cache = &cache.gru;
    gru = GruLanes<1>{};
    band.gru().load_lane(gru, 0);
    gru.h[0] = 0.0;  // every use of a band starts from a silent state
  }

  template <int K>
  void unit(std::size_t s) {
    if constexpr (K == 0) {
      list_in[0][s] = in[s];
      out[0][s] = f[0].step(in[s]);
    } else if constexpr (K == 3) {
      const double b = pre * out[2][s];
      pre_gained[s] = b;
      gru.x[0] = b;
      gru.step();
      gru.store(0, *gru_cache, s);
      post_gained[s] = post * gru.h[0];
    } else if constexpr (K == 4) {
      list_in[1][s] = post_gained[s];
      out[3][s] = f[3].step(post_gained[s]);
    } else {
      constexpr int stage = K < 3 ? K : K - 1;
      out[stage][s] = f[stage].step(out[stage - 1][s]);
    }
  }

  // Units 0..6 at depths base .. base + 6, each while its sample lies in the segment.
  template <class Active>
  void units(std::size_t base, Active&& active) {
    std::size_t s = 0;
    if (active(base + 0, s)) unit<0>(s);
    if (active(base + 1, s)) unit<1>(s);
    if (active(base + 2, s)) unit<2>(s);
    if (active(base + 3, s)) unit<3>(s);
    if (active(base + 4, s)) unit<4>(s);
    if (active(base + 5, s)) unit<5>(s);
    if (active(base + 6, s)) unit<6>(s);
  }

  const double* output() const { return out[5]; }
};

ChainCache::ChainCache() = default;
ChainCache::~ChainCache() = default;

namespace {
constexpr std::size_t kBandUnits = 7;
}  // namespace

// The chain runs sample by sample with every unit (filter, GRU) one sample behind the unit that
// feeds it: within one step of the loop no unit waits for another, so the processor overlaps
// the recursions of the whole chain instead of running each over the segment in turn. Every value is computed as the blocks compute it, so the
// caches are theirs.
Result<std::span<const double>> AmpModel::forward(std::span<const double> x, const Knobs& knobs, ChainCache& c) {
  const std::size_t n = x.size();
  const auto S = static_cast<std::size_t>(stage_count_);
  if (n == 0) return engine_error("chain: an empty segment");
  fit_size(c.preamp, S);
  fit_size(c.pre, S);
  fit_size(c.post, S);
  fit_size(c.band_runs, S + 2);

  // The networks read only knobs: their outputs are fixed for the segment.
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
  std::array<BiquadRun, 3> tone;
  {
    const std::array<double, 3> m{knobs.mapped(1), knobs.mapped(2), knobs.mapped(3)};
    OSK_TRY(const std::span<const double> o, tone_.network.forward(m));
    const double low = tone_.gain_low->values[0];
    const double high = tone_.gain_high->values[0];
    for (std::size_t j = 0; j < 3; ++j) {
      tone_.filters[j].prepare(c.tone[j], gain_override(low + (high - low) * o[j]));
      fit_size(c.tone[j].output, n);
      tone[j] = BiquadRun(c.tone[j].coef);
    }
  }
  std::array<BiquadRun, 2> tilt;
  const double tilt_db = tilt_.depth_db * knobs.mapped(6);
  for (std::size_t j = 0; j < 2; ++j) {
    tilt_.shelves[j].prepare(c.tilt[j], gain_override(j == 0 ? -tilt_db : tilt_db));
    fit_size(c.tilt[j].output, n);
    tilt[j] = BiquadRun(c.tilt[j].coef);
  }
  const double m5 = knobs.mapped(4);
  BiquadRun presence;
  {
    const double m6 = knobs.mapped(5);
    OSK_TRY(const std::span<const double> a, power_.network.forward(std::span<const double>(&m6, 1)));
    const double low = power_.presence_low->values[0];
    const double high = power_.presence_high->values[0];
    power_.presence.prepare(c.presence, gain_override(low + (high - low) * a[0]));
    fit_size(c.presence.output, n);
    presence = BiquadRun(c.presence.coef);
  }
  for (Doubles* b : {&c.power_in, &c.positive_in, &c.negative_in, &c.power_out, &c.output}) fit_size(*b, n);
  output_.gru.size_cache(c.output_gru, n);
  std::array<BiquadRun, 2> out_filters;
  for (std::size_t j = 0; j < 2; ++j) {
    output_.filters[j].prepare(c.output_filters[j], {});
    fit_size(c.output_filters[j].output, n);
    out_filters[j] = BiquadRun(c.output_filters[j].coef);
  }
  const double gain = output_.gain->values[0];

  // Depths: the preamp bands, then tone (3), tilt (2), presence with the soft clip (1), the two
  // power bands side by side, and output GRU, highpass and lowpass with the gain.
  const std::size_t tone_at = kBandUnits * S, tilt_at = tone_at + 3, presence_at = tilt_at + 2,
                    power_at = presence_at + 1, output_at = power_at + kBandUnits;

  for (std::size_t i = 0; i < S; ++i) {
    const double* in = i == 0 ? x.data() : c.band_runs[i - 1].output();
    c.band_runs[i].bind(preamp_.stages[i], c.preamp[i], in, c.pre[i], c.post[i], n);
  }
  BandRun& positive = c.band_runs[S];
  BandRun& negative = c.band_runs[S + 1];
  positive.bind(power_.bands[0], c.bands[0], c.positive_in.data(), 1.0, 1.0, n);
  negative.bind(power_.bands[1], c.bands[1], c.negative_in.data(), 1.0, 1.0, n);
  GruLanes<1> out_gru;
  output_.gru.load_lane(out_gru, 0);
  out_gru.h[0] = 0.0;

  const double* preamp_out = c.band_runs[S - 1].output();
  double* tone_out[3] = {c.tone[0].output.data(), c.tone[1].output.data(), c.tone[2].output.data()};
  double* tilt_out[2] = {c.tilt[0].output.data(), c.tilt[1].output.data()};
  double* presence_out = c.presence.output.data();
  double* filter_out[2] = {c.output_filters[0].output.data(), c.output_filters[1].output.data()};
  const double drive = power_.drive;
  const std::size_t steps = n + output_at + 3;
  for (std::size_t t = 0; t < steps; ++t) {
    // The unit at depth d works on sample t - d while that is a sample of the segment.
    auto active = [&](std::size_t d, std::size_t& s) {
      s = t - d;
      return t >= d && s < n;
    };
    std::size_t s = 0;
    for (std::size_t i = 0; i < S; ++i) c.band_runs[i].units(kBandUnits * i, active);
    if (active(tone_at, s)) tone_out[0][s] = tone[0].step(preamp_out[s]);
    if (active(tone_at + 1, s)) tone_out[1][s] = tone[1].step(tone_out[0][s]);
    if (active(tone_at + 2, s)) tone_out[2][s] = tone[2].step(tone_out[1][s]);
    if (active(tilt_at, s)) tilt_out[0][s] = tilt[0].step(tone_out[2][s]);
    if (active(tilt_at + 1, s)) tilt_out[1][s] = tilt[1].step(tilt_out[0][s]);
    if (active(presence_at, s)) {
      const double v = m5 * tilt_out[1][s];
      c.power_in[s] = v;
      const double shelf = presence.step(v);
      presence_out[s] = shelf;
      c.positive_in[s] = fit_tanh(drive * shelf);
      c.negative_in[s] = fit_tanh(-drive * shelf);
    }
    positive.units(power_at, active);
    negative.units(power_at, active);
    if (active(output_at, s)) {
      const double sum = positive.output()[s] + negative.output()[s];
      c.power_out[s] = sum;
      out_gru.x[0] = sum;
      out_gru.step();
      out_gru.store(0, c.output_gru, s);
    }
    if (active(output_at + 1, s)) filter_out[0][s] = out_filters[0].step(c.output_gru.output[s]);
    if (active(output_at + 2, s)) {
      filter_out[1][s] = out_filters[1].step(filter_out[0][s]);
      c.output[s] = gain * filter_out[1][s];
    }
  }
  for (std::size_t i = 0; i < S; ++i) preamp_.stages[i].set_state(c.band_runs[i].gru.h[0]);
  power_.bands[0].set_state(positive.gru.h[0]);
  power_.bands[1].set_state(negative.gru.h[0]);
  output_.gru.set_state(out_gru.h[0]);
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
