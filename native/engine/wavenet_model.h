// WaveNet amp models as the engine runs them, and their loader from ".nam" files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/samples.h"
#include "base/json.h"
#include "base/result.h"

namespace oskelo::engine {

enum class ActivationKind : std::int32_t { tanh = 0, relu = 1, leaky_relu = 2, elu = 3 };

// One convolution. Weight w[o][i][k] lies at (o * in + i) * kernel + k; tap kernel - 1
// multiplies the newest sample and tap 0 the oldest, (kernel - 1) * dilation steps back.
struct ConvStage {
  std::int32_t in_channels = 0;
  std::int32_t out_channels = 0;
  std::int32_t kernel_size = 1;
  std::int32_t dilation = 1;
  bool has_bias = false;
  Samples weights;  // out * in * kernel values
  Samples bias;     // out values, empty without bias

  float w(int o, int i, int k) const {
    return weights[(static_cast<std::size_t>(o) * in_channels + i) * kernel_size + k];
  }
};

struct WaveNetLayer {
  ConvStage conv;         // channels -> conv_out, the array's kernel, this layer's dilation
  ConvStage input_mixer;  // condition (1) -> conv_out, kernel 1, no bias
  ConvStage mixer_1x1;    // channels -> channels, kernel 1, with bias
  ActivationKind activation = ActivationKind::tanh;
  bool gated = true;
  std::int32_t channels = 0;
  std::int32_t conv_out = 0;  // 2 * channels when gated, else channels
};

struct WaveNetLayerArray {
  ConvStage rechannel;  // input size -> channels, kernel 1, no bias
  std::vector<WaveNetLayer> layers;
  ConvStage head_rechannel;  // channels -> head size, kernel 1, bias when head_bias
  std::int32_t input_size = 0;
  std::int32_t condition_size = 0;
  std::int32_t channels = 0;
  std::int32_t head_size = 0;
  std::int32_t kernel_size = 0;
  std::vector<std::int32_t> dilations;
  ActivationKind activation = ActivationKind::tanh;
  bool gated = true;
  bool head_bias = true;
  std::int32_t receptive_field = 1;  // sum(dilations) * (kernel - 1) + 1
  std::uint64_t history_values = 0;  // floats of the layers' histories in the forward pass
};

struct HeadLayer {
  ActivationKind activation = ActivationKind::tanh;
  ConvStage conv;  // kernel 1, with bias
};

// What the loader accepts at most, far above any real model (the common ones look back about
// 4,000 samples and keep a few hundred thousand history values): a file beyond either is
// refused before anything is laid out for it, so a few bytes of dilations cannot claim the
// machine's memory.
// The samples a model looks back, summed over its layer arrays: about 22 s at 48 kHz.
inline constexpr std::int64_t kMaxReceptiveField = std::int64_t{1} << 20;
// The floats the forward pass keeps as layer histories (wavenet_history_frames per channel of
// every layer), summed over the model: 128 MiB.
inline constexpr std::uint64_t kMaxHistoryValues = std::uint64_t{1} << 25;

struct WaveNetModel {
  std::vector<WaveNetLayerArray> layer_arrays;  // at least one
  std::optional<std::vector<HeadLayer>> head;
  float head_scale = 1.0f;
  std::optional<std::int32_t> sample_rate;
  std::int32_t receptive_field = 1;  // 1 + sum over arrays of (array field - 1)
};

// The activation of an exact, case-sensitive name ("Tanh", "ReLU", "LeakyReLU", "ELU").
// Overwrites the numbers of the top-level "weights" array of a parsed model file with zeros, so
// that the model's parameters do not outlive their reading in the tree's freed memory.
void wipe_json_weights(Json& model_file);

Result<ActivationKind> parse_activation(std::string_view name);

// Builds a model from the text of a ".nam" file of architecture "WaveNet". Every fault is the
// engine error; nothing partial is returned.
Result<WaveNetModel> wavenet_model_from_text(std::string_view text);

// Reads the file at `path` and builds its model.
Result<WaveNetModel> load_nam_model(const std::filesystem::path& path);

}  // namespace oskelo::engine
