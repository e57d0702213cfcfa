// Neural amp model files (".nam", JSON) read into plain records: the whole file, its metadata
// and, for WaveNet models, the config with its layer arrays and heads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wiping_allocator.h"
#include "base/json.h"
#include "base/result.h"

namespace oskelo::nam {

// Lists of weights and parameters: wiped when released.
using FloatList = WipedFloats;

// Rules of every record: an object with exactly matched keys (undeclared keys skipped, a key
// given twice refused, an alias counting as its key), or an array of the values in declared
// order (missing trailing values take their default, extra values are refused). Unsigned
// integers are JSON numbers written without fraction or exponent and not negative. A field
// with a default refuses null; an optional field reads null as none; a required field refuses
// null unless it is a JSON value, which keeps it. Failures name the record and the field.

struct NamMetadata {
  std::optional<double> loudness;
};

struct NamFile {
  std::string architecture;  // "WaveNet" or "SlimmableContainer" (other names are the runner's to refuse)
  NamMetadata metadata;
  std::optional<double> sample_rate;
  Json config;                // kept as it is, null included
  FloatList weights;           // every element a number
};

struct LayerArrayHeadConfig {
  std::uint64_t out_channels = 0;
  std::uint64_t kernel_size = 0;
  bool bias = false;
};

struct HeadConfig {
  std::uint64_t in_channels = 0;
  std::uint64_t channels = 0;
  std::string activation;
  std::uint64_t num_layers = 0;
  std::uint64_t out_channels = 0;
};

struct OneByOneConfig {
  bool active = false;
  std::uint64_t groups = 1;
};

struct HeadOneByOneConfig {
  bool active = false;
  std::optional<std::uint64_t> out_channels;
  std::uint64_t groups = 1;
};

// One layer array of a WaveNet model.
struct LayersConfig {
  std::uint64_t input_size = 0;
  std::uint64_t condition_size = 0;
  std::uint64_t channels = 0;
  std::optional<std::uint64_t> bottleneck;
  std::optional<std::uint64_t> head_size;
  std::optional<LayerArrayHeadConfig> head;
  std::optional<std::uint64_t> kernel_size;
  std::optional<std::vector<std::uint64_t>> kernel_sizes;
  std::vector<std::uint64_t> dilations;
  Json activation = "Tanh";  // a name, or an object such as a name with "negative_slope"; null kept
  std::optional<Json> gating_mode;
  std::optional<Json> secondary_activation;
  std::optional<bool> gated;
  std::optional<bool> head_bias;
  std::optional<OneByOneConfig> layer1x1;
  std::optional<HeadOneByOneConfig> head1x1;
  std::optional<std::uint64_t> groups_input;
  std::optional<std::uint64_t> groups_input_mixin;
  std::optional<Json> conv_pre_film;
  std::optional<Json> conv_post_film;
  std::optional<Json> input_mixin_pre_film;
  std::optional<Json> input_mixin_post_film;
  std::optional<Json> activation_pre_film;
  std::optional<Json> activation_post_film;
  std::optional<Json> layer1x1_post_film;
  std::optional<Json> head1x1_post_film;
};

// The config of a "WaveNet" model.
struct NamConfig {
  std::vector<LayersConfig> layers;  // key "layers", also accepted as "layers_configs"
  std::optional<HeadConfig> head;
  std::optional<float> head_scale;
};

// The bytes of a model file: exactly one JSON value (white space around it only).
Result<NamFile> read_nam_file(std::string_view bytes);
// A model file given as a JSON value (a container's "model" object).
Result<NamFile> nam_file_from_value(const Json& value);
// A NamFile's config, for "WaveNet" models.
Result<NamConfig> nam_config_from_value(const Json& value);
// An array of numbers as 32-bit floats (nearest single-precision values).
Result<FloatList> read_f32_list(const Json& value);

}  // namespace oskelo::nam
