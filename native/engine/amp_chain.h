// The device's parametric amp model: five sections in signal order, each driven in part by the
// seven knob values through small control networks.
//   preamp  S gain stages (GruBands) whose pre- and post-gains come from a network of knob 1
//   tone    bass, middle and treble biquads whose gains come from a network of knobs 2 to 4
//   tilt    a low and a high shelf at 1200 Hz, tilted by knob 7
//   power   input level by knob 5, a presence shelf set through a network of knob 6, and a
//           push-pull pair of GruBands over the two halves of a soft clip
//   output  a GRU, a highpass, a lowpass and a gain
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/fit_blocks.h"
#include "engine/fit_params.h"
#include "base/result.h"

namespace oskelo::engine {

// Seven knob values in 0..1; the model reads each as 2k - 1.
struct Knobs {
  std::array<double, 7> k{0.75, 0.5, 0.5, 0.5, 0.7, 0.5, 0.5};
  double mapped(int j) const { return 2.0 * k[static_cast<std::size_t>(j)] - 1.0; }
};

// Section codes of the parameter ids.
enum SectionCode : std::uint64_t {
  kPreampScalars = 1,
  kPreampNetwork = 2,
  kPreampFilters = 3,
  kPreampGrus = 4,
  kToneFilters = 5,
  kToneNetwork = 6,
  kToneRange = 7,
  kTiltFilters = 8,
  kPresence = 9,
  kPresenceNetwork = 10,
  kPowerFilters = 11,
  kPowerGrus = 12,
  kOutputGru = 13,
  kOutputFilters = 14,
  kOutputGain = 15,
};

struct PreampSection {
  ParameterEntry* pre_gain_low = nullptr;
  ParameterEntry* pre_gain_high = nullptr;
  ParameterEntry* post_gain_low = nullptr;  // S values; only the first takes part
  ParameterEntry* post_gain_high = nullptr;
  std::vector<GruBand> stages;
  LayerStack network;
};

struct ToneSection {
  std::array<FilterStage, 3> filters;  // bass, middle, treble
  ParameterEntry* gain_low = nullptr;
  ParameterEntry* gain_high = nullptr;
  LayerStack network;
};

struct TiltSection {
  std::array<FilterStage, 2> shelves;  // low, high
  double depth_db = 9.0;
};

struct PowerSection {
  FilterStage presence;  // a high shelf
  std::array<GruBand, 2> bands;  // positive half, negative half
  ParameterEntry* presence_low = nullptr;
  ParameterEntry* presence_high = nullptr;
  double drive = 0.5;
  LayerStack network;
};

struct OutputSection {
  GruCell gru;
  std::array<FilterStage, 2> filters;  // highpass, lowpass
  ParameterEntry* gain = nullptr;
};

// What one forward pass keeps for the backward pass on the same segments, and the backward
// pass's scratch. The chain runs as four kinds of fused pass (see fit_passes.h): one per
// preamp stage, one for tone, tilt and presence, one for the two power bands side by side, and
// one for the output section. Its storage is taken on the first pass and reused while the
// segments keep their length and lane count.
struct ChainCache {
  std::size_t frames = 0;
  std::size_t lanes = 0;
  Doubles input;  // (T + 2) x L
  std::vector<double> pre, post;
  std::vector<BandPlan> preamp_plans;
  std::vector<PassState> preamp;
  // Tone bass, middle, treble, tilt low, high, presence.
  std::array<FilterPlan, 6> middle_plans;
  PassState middle;
  Doubles split;  // (T + 2) x 2L: tanh(d s) in lanes [0, L), tanh(-d s) in [L, 2L)
  std::array<BandPlan, 2> power_plans;
  PassState power;  // 2L lanes: the positive band, then the negative band
  Doubles power_out;  // (T + 2) x L
  std::array<FilterPlan, 2> output_plans;
  PassState output_pass;
  Doubles output;  // T x L
  Doubles ga, gb;  // T x 2L each
  std::vector<double> preamp_grad, tone_grad, presence_grad;
};

class AmpModel {
 public:
  // Builds the chain, registering every parameter in signal order; initial values are drawn
  // from a generator seeded from the system's random device unless a seed is given.
  static Result<std::unique_ptr<AmpModel>> build(std::int32_t sample_rate, std::int32_t stage_count,
                                                 std::optional<std::uint32_t> seed = std::nullopt);

  // y for the segment x; x and y are equally long. The result lives in `cache`.
  Result<std::span<const double>> forward(std::span<const double> x, const Knobs& knobs, ChainCache& cache);
  // Adds every parameter's gradient for dL/dy into the registry; returns dL/dx (in `cache`).
  Result<std::span<const double>> backward(std::span<const double> dy, const Knobs& knobs, ChainCache& cache);

  // The same over `lanes` segments at once, interleaved sample by sample (value t of segment l
  // at t * lanes + l), lanes a power of two up to chain_lanes(). The backward pass takes the
  // gradients of the first `used` lanes only; the others are padding.
  Result<std::span<const double>> forward_lanes(std::span<const double> x, std::size_t lanes, const Knobs& knobs,
                                                ChainCache& cache);
  Result<std::span<const double>> backward_lanes(std::span<const double> dy, std::size_t used, const Knobs& knobs,
                                                 ChainCache& cache);

  ParameterRegistry& registry() { return registry_; }
  const ParameterRegistry& registry() const { return registry_; }
  std::int32_t sample_rate() const { return sample_rate_; }
  std::int32_t stage_count() const { return stage_count_; }
  const PreampSection& preamp() const { return preamp_; }
  const ToneSection& tone() const { return tone_; }
  const TiltSection& tilt() const { return tilt_; }
  const PowerSection& power() const { return power_; }
  const OutputSection& output() const { return output_; }

  AmpModel(const AmpModel&) = delete;
  AmpModel& operator=(const AmpModel&) = delete;

 private:
  AmpModel(std::int32_t rate, std::int32_t stages, std::optional<std::uint32_t> seed)
      : rng_(seed), sample_rate_(rate), stage_count_(stages) {}
  Status build_sections();

  ParameterRegistry registry_;
  InitRandom rng_;
  std::int32_t sample_rate_;
  std::int32_t stage_count_;
  PreampSection preamp_;
  ToneSection tone_;
  TiltSection tilt_;
  PowerSection power_;
  OutputSection output_;
};

// The most segments one chain pass runs at once on this processor: the power section runs two
// lanes for each.
std::size_t chain_lanes();

// Takes the preamp network's dependence on knob 1 into the bias of its first dense layer: with
// A its weights (c x 1) and B its bias, B += v A and A = 0, so the layer gives for any input
// what it gave for v. Does nothing when the layer is not of that shape.
void fold_knob_layer(AmpModel& model, double v);

}  // namespace oskelo::engine
