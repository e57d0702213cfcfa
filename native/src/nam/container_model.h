// The container runner's view of a model file: a WaveNet built from the file's records with the
// extended layer options (per-layer kernel sizes, a bottleneck, per-layer gating with a secondary
// activation, a kernel on each layer array's head), after the container form has been resolved
// to the submodel it runs. Every refusal is one model-file code ("E_W_" and three digits).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nam/nam_records.h"
#include "base/result.h"

namespace oskelo::nam {

// A model-file finding or a job code as the runner reports it: the code is the whole message.
inline Error nam_code(std::string_view code) { return Error(std::string(code)); }

enum class NamActivationKind : std::uint8_t { tanh = 0, relu = 1, sigmoid = 2, leaky_relu = 3 };

struct NamActivation {
  NamActivationKind kind = NamActivationKind::tanh;
  float slope = 0.01f;  // LeakyReLU's negative slope; unused by the other kinds
};

// One convolution. The weight of tap t from input channel i to output channel o lies at
// (o * in + i) * kernel + t; tap kernel - 1 meets the newest frame.
struct NamConv {
  FloatList weights;  // out * in * kernel values
  FloatList bias;     // out values, or empty without bias
  std::uint64_t out = 0;
  std::uint64_t in = 0;
  std::uint64_t kernel = 1;

  float w(std::uint64_t o, std::uint64_t i, std::uint64_t t) const {
    return weights[static_cast<std::size_t>((o * in + i) * kernel + t)];
  }
};

struct NamLayer {
  NamConv dilated;     // channels -> B (2B when gated), the layer's kernel and dilation, with bias
  NamConv mixin;       // condition -> as dilated, kernel 1, no bias
  NamConv one_by_one;  // B -> channels, kernel 1, with bias
  NamActivation primary;
  NamActivation secondary;  // only used when gated
  std::uint64_t channels = 0;
  std::uint64_t bottleneck = 0;
  std::uint64_t kernel = 1;
  std::uint64_t dilation = 1;
  bool gated = true;
};

struct NamLayerArray {
  NamConv rechannel;       // input_size -> channels, kernel 1, no bias
  std::vector<NamLayer> layers;
  NamConv head_rechannel;  // B -> head out, the head's kernel, bias as configured
  std::uint64_t input_size = 0;
  std::uint64_t condition_size = 0;
  std::uint64_t head_out = 0;
  std::uint64_t bottleneck = 0;
  std::uint64_t channels = 0;
};

struct NamHeadLayer {
  NamConv conv;  // 1x1 with bias
  NamActivation activation;
};

struct NamTopHead {
  std::vector<NamHeadLayer> layers;
  std::uint64_t in_channels = 0;
  std::uint64_t out_channels = 0;
};

struct NamModel {
  std::optional<double> sample_rate;
  std::vector<NamLayerArray> arrays;
  std::optional<NamTopHead> head;
  float head_scale = 1.0f;
  float output_gain = 1.0f;  // brings the model's stated loudness to -18 dB
};

// One activation value of a layer array's options: a name, or an object naming it under "type"
// (or "name"), LeakyReLU with its slope under "negative_slope" (or "negative_slope_").
Result<NamActivation> read_activation(const Json& value);

// The model file to run: a "SlimmableContainer" is replaced by its submodel of the greatest
// "max_value" (a later entry wins ties), which inherits the container's rate and loudness when it
// states none, until a file of another architecture remains.
Result<NamFile> resolve_container(NamFile file);

// Builds a "WaveNet" file: every layer array's checks in their fixed order, its weights from one
// cursor through the whole list, the top-level head, then the spare weights and the output gain.
Result<NamModel> build_nam_model(const NamFile& file);

}  // namespace oskelo::nam
