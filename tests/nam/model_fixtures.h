// Model files for the runner tests and the benchmark: WaveNet files with the extended layer
// options and containers, built from a few shape fields with exactly the weights they need
// (deterministic pseudo-random values of modest size), and a folder to write them into.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace oskelo::nam::testing {

struct ArrayShape {
  std::uint64_t input_size = 1;
  std::uint64_t channels = 2;
  std::optional<std::uint64_t> bottleneck;
  std::uint64_t head_out = 1;
  std::uint64_t head_kernel = 1;  // above 1 (or head_object) writes a "head" object
  bool head_object = false;
  bool head_bias = true;
  std::vector<std::uint64_t> kernels{3, 3};  // one per layer
  bool kernel_list = false;                  // "kernel_sizes" instead of one "kernel_size"
  std::vector<std::uint64_t> dilations{1, 2};
  Json activation = "Tanh";
  std::optional<Json> gating_mode;  // written as is; without it "gated" is written
  bool gated = false;
  std::optional<Json> secondary;
};

struct HeadShape {
  std::uint64_t in_channels = 1;
  std::uint64_t channels = 2;
  std::uint64_t out_channels = 1;
  std::uint64_t num_layers = 2;
  std::string activation = "Tanh";
};

struct ModelShape {
  std::vector<ArrayShape> arrays{ArrayShape{}};
  std::optional<HeadShape> head;
  std::optional<double> sample_rate;
  std::optional<double> loudness;
  std::optional<float> head_scale;  // written into the config
  std::vector<float> spare;         // weights after the model
  std::uint32_t seed = 1;
  float scale = 0.4f;
};

// Whether layer `i` of `a` is gated, as the runner reads the options.
bool layer_gated(const ArrayShape& a, std::size_t i);
// The weights the model of `shape` takes, spare ones not counted.
std::size_t weight_count(const ModelShape& shape);
// A complete "WaveNet" model file.
Json wavenet_file(const ModelShape& shape);
// A "SlimmableContainer" file of the given submodel entries (written as they are).
Json container_file(std::vector<Json> submodels, std::optional<double> sample_rate = std::nullopt,
                    std::optional<double> loudness = std::nullopt);
Json submodel(Json max_value, Json model);

// The standard architecture (layer arrays of 16 and 8 channels, kernel 3, ten dilations each),
// with a top-level head, in a container beside a slimmer variant: the benchmark's model.
Json standard_container_file();

// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string write(const std::string& name, const Json& value) const;
  std::string write_bytes(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// A deterministic signal in -0.8 .. 0.8: a few sines and some noise.
std::vector<float> test_signal(std::size_t count, std::uint32_t seed = 7);

}  // namespace oskelo::nam::testing
