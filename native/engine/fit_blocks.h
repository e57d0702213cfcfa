// The trainable building blocks of the parametric amp model, each with a forward pass over a
// signal in double precision and the backward pass of that forward pass, which adds into the
// gradients of the parameter registry:
//   FilterStage  one biquad with four bounded parameters (frequency, Q, gain, shelf slope)
//   FilterList   stages in series
//   GruCell      a gated recurrent unit run sample by sample
//   layers       dense, leaky and sigmoid layers of the small control networks, and their stack
//   GruBand      filter list, gain, GRU, gain, filter list
// The per-sample work runs in the fused passes of fit_passes.h: a block writes its coefficient
// rows into a pass for a range of its lanes and takes its gradients back from the pass's
// gradient rows, so the chain can run several blocks and several segments in one pass. The
// forward and backward passes below run a block alone over one signal.
// Caches are records the caller keeps from a forward pass to the backward pass on the same
// signal; they keep their storage from call to call, so passes over equally long signals
// allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/fit_params.h"
#include "engine/fit_passes.h"
#include "base/result.h"

namespace oskelo::engine {

enum class FilterKind : std::uint8_t { low_shelf = 0, high_shelf = 1, peaking = 2, lowpass = 3, highpass = 4 };

// The four physical values of a stage, in the order of their parameter indexes.
enum FilterValue : int { kFrequency = 0, kQ = 1, kGain = 2, kSlope = 3 };

struct FilterSettings {
  FilterKind kind = FilterKind::peaking;
  double frequency = 1000.0;  // Hz
  double q = 0.707;
  double gain_db = 0.0;
  double slope = 1.0;
};

// Normalised coefficients: b0, b1, b2, a1, a2 (a0 divided out).
using BiquadCoefficients = std::array<double, 5>;

BiquadCoefficients biquad_coefficients(FilterKind kind, double fs, const std::array<double, 4>& values);

// 0.707 as the chain stores it: rounded to a 32-bit float, widened.
inline constexpr double kQ0707 = static_cast<double>(0.707f);

// What a pass needs of a stage, decoded from its parameters once per pass, and what the stage
// takes back from it.
struct FilterPlan {
  BiquadCoefficients coef{};
  std::array<std::array<double, 4>, 5> jacobian{};  // d coefficient k / d value i
  std::array<bool, 4> fixed{};                      // set by an override
  std::array<double, 4> fixed_gradient{};           // dL / d value for the fixed values
  std::array<double, 4> dp_dt{};                    // d value / d stored parameter
};

// A stage run alone: its plan, its input (with the pass's two leading rows) and its pass.
struct FilterCache : FilterPlan {
  Doubles input;
  PassState pass;
  std::span<const double> output() const;
};

using FilterOverrides = std::array<std::optional<double>, 4>;

class FilterStage {
 public:
  // Registers frequency, Q, gain and slope under `base` (an id without parameter index).
  static Result<FilterStage> create(ParameterRegistry& registry, ParamId base, double fs, const FilterSettings& s);

  // Decodes the four values into the coefficients and their derivatives. Overridden values
  // are clamped into their range, take the place of the parameter and become fixed.
  void plan(FilterPlan& plan, const FilterOverrides& overrides) const;
  // Writes the coefficients as the biquad at `row` of lanes [first, first + count), its input
  // scaled by `scale`.
  void write(const FilterPlan& plan, PassState& pass, int row, std::size_t first, std::size_t count,
             double scale) const;
  // Takes the gradient of those lanes: adds the parameters' gradients and, for fixed values,
  // stores their gradients in the plan. Gives dL / d(input scale).
  double take_gradient(FilterPlan& plan, const PassState& pass, int row, std::size_t first, std::size_t count) const;

  // Runs the biquad (direct form I from a zero state) over x.
  Result<std::span<const double>> forward(std::span<const double> x, FilterCache& cache,
                                          const FilterOverrides& overrides) const;
  // The adjoint of forward over the same signal: writes dL/dx into dx (which may be dy itself).
  Status backward(std::span<const double> dy, FilterCache& cache, std::span<double> dx) const;

  FilterKind kind() const { return kind_; }
  double sample_rate() const { return fs_; }
  // The four physical values the parameters stand for now.
  std::array<double, 4> physical_values() const;
  // The bounds of value i.
  std::array<double, 2> range(int value) const;

 private:
  FilterKind kind_ = FilterKind::peaking;
  double fs_ = 48000.0;
  std::array<ParameterEntry*, 4> params_{};
};

struct FilterListCache {
  std::vector<FilterCache> stages;
};

class FilterList {
 public:
  static Result<FilterList> create(std::vector<FilterStage> stages);
  // Three stages at 0 dB and slope 1: low shelf 120 Hz Q 0.707, peaking 1 kHz Q 1, high shelf
  // 5 kHz Q 0.707, as instances first, first + 1 and first + 2 under `base`.
  static Result<FilterList> standard(ParameterRegistry& registry, ParamId base, std::uint64_t first, double fs);

  // The stages one after the other, each a pass of its own.
  Result<std::span<const double>> forward(std::span<const double> x, FilterListCache& cache) const;
  Status backward(std::span<const double> dy, FilterListCache& cache, std::span<double> dx) const;

  const std::vector<FilterStage>& stages() const { return stages_; }

 private:
  std::vector<FilterStage> stages_;
};

struct GruCache {
  // The general unit, sample by sample.
  Doubles x;       // T * I
  Doubles h_prev;  // T * H, and so on
  Doubles r, z, n, gh_n;
  Doubles output;  // T * H
  Doubles d_gi, d_gh, dh, dh_next;  // 3H, 3H, H, H
  // GRU(1, 1): a pass, and its input with the pass's leading rows.
  Doubles input;
  PassState pass;
};

// Gates in blocks of H rows: reset, update, candidate.
class GruCell {
 public:
  static Result<GruCell> create(ParameterRegistry& registry, ParamId base, int inputs, int hidden, InitRandom& rng);

  void reset();
  // Runs the unit over T steps of I inputs (x.size() = T * I); the state carries over until reset.
  Result<std::span<const double>> forward(std::span<const double> x, GruCache& cache);
  // Back-propagation through time over the cached sequence; writes dx (T * I).
  Status backward(std::span<const double> dout, GruCache& cache, std::span<double> dx) const;

  // GRU(1, 1) in a pass: writes its rows at `row` for lanes [first, first + count), its input
  // scaled by `scale`; takes their gradients back and gives dL / d(input scale).
  void write(PassState& pass, int row, std::size_t first, std::size_t count, double scale) const;
  double take_gradient(const PassState& pass, int row, std::size_t first, std::size_t count) const;

  int inputs() const { return inputs_; }
  int hidden() const { return hidden_; }
  const ParameterEntry& input_weights() const { return *w_ih_; }
  const ParameterEntry& recurrent_weights() const { return *w_hh_; }
  const ParameterEntry& input_bias() const { return *b_ih_; }
  const ParameterEntry& recurrent_bias() const { return *b_hh_; }

 private:
  int inputs_ = 1;
  int hidden_ = 1;
  ParameterEntry* w_ih_ = nullptr;
  ParameterEntry* w_hh_ = nullptr;
  ParameterEntry* b_ih_ = nullptr;
  ParameterEntry* b_hh_ = nullptr;
  std::vector<double> h_;
};

enum class LayerKind : std::uint8_t { dense = 0, leaky = 1, sigmoid = 2, stack = 3 };

// A layer of a control network. Each keeps what its backward pass needs from its last forward
// pass and owns the buffers it answers with.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual LayerKind kind() const = 0;
  virtual int input_size() const = 0;
  virtual int output_size() const = 0;
  virtual Result<std::span<const double>> forward(std::span<const double> x) = 0;
  virtual Result<std::span<const double>> backward(std::span<const double> g) = 0;
};

class DenseLayer final : public Layer {
 public:
  // Weights (out x in, index 1) uniform in [-sqrt(2 / in), sqrt(2 / in)), then the bias
  // (index 2) uniform in [-1 / sqrt(in), 1 / sqrt(in)).
  static Result<std::unique_ptr<DenseLayer>> create(ParameterRegistry& registry, ParamId base, int in, int out,
                                                    InitRandom& rng);
  LayerKind kind() const override { return LayerKind::dense; }
  int input_size() const override { return in_; }
  int output_size() const override { return out_; }
  Result<std::span<const double>> forward(std::span<const double> x) override;
  Result<std::span<const double>> backward(std::span<const double> g) override;
  const ParameterEntry& weights() const { return *w_; }
  const ParameterEntry& bias() const { return *b_; }

 private:
  DenseLayer(int in, int out) : in_(in), out_(out), x_(in), y_(out), dx_(in) {}
  int in_;
  int out_;
  ParameterEntry* w_ = nullptr;
  ParameterEntry* b_ = nullptr;
  Doubles x_, y_, dx_;
};

class LeakyLayer final : public Layer {
 public:
  LeakyLayer(int n, double slope) : n_(n), slope_(slope), x_(n), y_(n), dx_(n) {}
  LayerKind kind() const override { return LayerKind::leaky; }
  int input_size() const override { return n_; }
  int output_size() const override { return n_; }
  Result<std::span<const double>> forward(std::span<const double> x) override;
  Result<std::span<const double>> backward(std::span<const double> g) override;
  double slope() const { return slope_; }

 private:
  int n_;
  double slope_;
  Doubles x_, y_, dx_;
};

class SigmoidLayer final : public Layer {
 public:
  explicit SigmoidLayer(int n) : n_(n), y_(n), dx_(n) {}
  LayerKind kind() const override { return LayerKind::sigmoid; }
  int input_size() const override { return n_; }
  int output_size() const override { return n_; }
  Result<std::span<const double>> forward(std::span<const double> x) override;
  Result<std::span<const double>> backward(std::span<const double> g) override;

 private:
  int n_;
  Doubles y_, dx_;
};

class LayerStack final : public Layer {
 public:
  // Fails when the layer's input size differs from the stack's output size so far.
  Status append(std::unique_ptr<Layer> layer);
  LayerKind kind() const override { return LayerKind::stack; }
  int input_size() const override { return layers_.empty() ? 0 : layers_.front()->input_size(); }
  int output_size() const override { return layers_.empty() ? 0 : layers_.back()->output_size(); }
  Result<std::span<const double>> forward(std::span<const double> x) override;
  Result<std::span<const double>> backward(std::span<const double> g) override;
  const std::vector<std::unique_ptr<Layer>>& layers() const { return layers_; }

 private:
  std::vector<std::unique_ptr<Layer>> layers_;
};

// dense(in -> width), leaky, [dense(width -> width), leaky,] dense(width -> out), sigmoid: the
// shape of every control network, dense layers at positions 0, 2 (and 4) under `section`.
Result<LayerStack> control_network(ParameterRegistry& registry, std::uint64_t section, int in, int width, int out,
                                   bool middle_layer, InitRandom& rng);

// The plans of a band's six stages, first list then second.
using BandPlan = std::array<FilterPlan, 6>;

struct GruBandCache {
  BandPlan plan;
  Doubles input;
  PassState pass;
  Doubles output;
};

struct BandGradients {
  double d_pre = 0.0;
  double d_post = 0.0;
};

class GruBand {
 public:
  // Filter lists as instances 0..2 and 3..5 under `filter_base`, a GRU(1, 1) under `gru_base`.
  static Result<GruBand> create(ParameterRegistry& registry, ParamId filter_base, ParamId gru_base, double fs,
                                InitRandom& rng);
  // y for x: the first list, times pre, the GRU from a zero state, times post, the second list.
  Result<std::span<const double>> forward(std::span<const double> x, double pre, double post, GruBandCache& cache);
  Result<BandGradients> backward(std::span<const double> dy, GruBandCache& cache, std::span<double> dx);

  // The band in lanes [first, first + count) of a band pass (PassLayout::band), and its
  // gradients taken back from those lanes.
  void write(BandPlan& plan, PassState& pass, std::size_t first, std::size_t count, double pre, double post) const;
  BandGradients take_gradient(BandPlan& plan, const PassState& pass, std::size_t first, std::size_t count) const;

  const FilterList& first() const { return first_; }
  const FilterList& second() const { return second_; }
  const GruCell& gru() const { return gru_; }

 private:
  FilterList first_;
  FilterList second_;
  GruCell gru_;
};

}  // namespace oskelo::engine
