/*
 * Builds model files as JSON from shape structs, with weights drawn from a small seeded generator,
 * so equal shapes give equal files. wavenet_file() writes the config through layer_array(), draws
 * as many weights as weight_count() asks for and appends the spare ones. The config and the count
 * are worked out separately from the same fields, so a new option that changes the weights has to
 * go into both. Containers wrap finished model files, and TempFolder puts the text on disk.
 */
#include "model_fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>

namespace oskelo::nam::testing {
namespace {

class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : s_(seed * 2654435761u + 1) {}
  float next(float scale) {
    s_ = s_ * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly, and the result lies from -scale up to
    // just below scale. A shifted value of 12582912 gives 1.5 - 1 = 0.5, or 0.2 at scale 0.4.
    return scale * (static_cast<float>(s_ >> 8) / 8388608.0f - 1.0f);
  }

 private:
  std::uint32_t s_;
};

std::uint64_t bottleneck(const ArrayShape& a) { return a.bottleneck.value_or(a.channels); }

Json layer_array(const ArrayShape& a) {
  Json j = {{"input_size", a.input_size}, {"condition_size", 1}, {"channels", a.channels},
            {"dilations", a.dilations}, {"activation", a.activation}};
  if (a.bottleneck) j["bottleneck"] = *a.bottleneck;
  // The flat form has no field for a kernel size, so a head kernel other than 1 forces the object
  // form.
  if (a.head_object || a.head_kernel != 1) {
    j["head"] = {{"out_channels", a.head_out}, {"kernel_size", a.head_kernel}, {"bias", a.head_bias}};
  } else {
    j["head_size"] = a.head_out;
    j["head_bias"] = a.head_bias;
  }
  if (a.kernel_list) {
    j["kernel_sizes"] = a.kernels;
  } else {
    j["kernel_size"] = a.kernels.empty() ? 3 : a.kernels.front();
  }
  if (a.gating_mode) {
    j["gating_mode"] = *a.gating_mode;
  } else {
    j["gated"] = a.gated;
  }
  if (a.secondary) j["secondary_activation"] = *a.secondary;
  return j;
}

}  // namespace

// A set gating_mode wins over gated. An array holds one entry per layer and must reach index i; a
// value other than "gated" counts as not gated.
bool layer_gated(const ArrayShape& a, std::size_t i) {
  if (!a.gating_mode) return a.gated;
  const Json& g = a.gating_mode->is_array() ? (*a.gating_mode)[i] : *a.gating_mode;
  return g == "gated";
}

// The default array gives 49: 2 for the input, 22 for each of its two layers (12 + 2 + 2 + 4 + 2)
// and 3 for the head.
std::size_t weight_count(const ModelShape& shape) {
  std::size_t n = 0;
  for (const ArrayShape& a : shape.arrays) {
    const std::size_t b = bottleneck(a);
    n += a.channels * a.input_size;
    for (std::size_t i = 0; i < a.dilations.size(); ++i) {
      const std::size_t k = a.kernel_list ? a.kernels[i] : a.kernels.front();
      const std::size_t out = layer_gated(a, i) ? 2 * b : b;
      // Convolution weights, their bias, the weights of the condition input, then the layer's 1x1
      // output with its bias. The second out relies on the condition_size of 1 that layer_array()
      // writes.
      n += out * a.channels * k + out + out + a.channels * b + a.channels;
    }
    n += a.head_out * b * a.head_kernel + (a.head_bias ? a.head_out : 0);
  }
  if (shape.head) {
    const HeadShape& h = *shape.head;
    for (std::uint64_t i = 0; i < h.num_layers; ++i) {
      const std::size_t in = i == 0 ? h.in_channels : h.channels;
      const std::size_t out = i + 1 == h.num_layers ? h.out_channels : h.channels;
      n += in * out + out;
    }
  }
  return n;
}

Json wavenet_file(const ModelShape& shape) {
  Json layers = Json::array();
  for (const ArrayShape& a : shape.arrays) layers.push_back(layer_array(a));
  Json config = {{"layers", layers}, {"head", nullptr}};
  if (shape.head) {
    config["head"] = {{"in_channels", shape.head->in_channels}, {"channels", shape.head->channels},
                      {"out_channels", shape.head->out_channels}, {"num_layers", shape.head->num_layers},
                      {"activation", shape.head->activation}};
  }
  if (shape.head_scale) config["head_scale"] = *shape.head_scale;
  Json weights = Json::array();
  Lcg rng(shape.seed);
  const std::size_t n = weight_count(shape);
  for (std::size_t i = 0; i < n; ++i) weights.push_back(rng.next(shape.scale));
  for (const float w : shape.spare) weights.push_back(w);
  Json file = {{"version", "0.5.4"}, {"architecture", "WaveNet"}, {"config", config}, {"weights", weights}};
  if (shape.sample_rate) file["sample_rate"] = *shape.sample_rate;
  if (shape.loudness) file["metadata"] = {{"loudness", *shape.loudness}, {"name", "fixture"}};
  return file;
}

Json submodel(Json max_value, Json model) {
  Json entry = Json::object();
  // A discarded value means leave the key out; a null one is still written as null.
  if (!max_value.is_discarded()) entry["max_value"] = std::move(max_value);
  entry["model"] = std::move(model);
  return entry;
}

Json container_file(std::vector<Json> submodels, std::optional<double> sample_rate, std::optional<double> loudness) {
  Json file = {{"architecture", "SlimmableContainer"}, {"config", {{"submodels", std::move(submodels)}}}};
  if (sample_rate) file["sample_rate"] = *sample_rate;
  if (loudness) file["metadata"] = {{"loudness", *loudness}};
  return file;
}

Json standard_container_file() {
  auto standard = [](std::uint64_t wide, std::uint64_t narrow, std::uint32_t seed) {
    const std::vector<std::uint64_t> dilations{1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    ModelShape s;
    ArrayShape first;
    first.channels = wide;
    first.head_out = narrow;
    first.kernels = {3};
    first.dilations = dilations;
    first.head_bias = false;
    ArrayShape second;
    second.input_size = wide;
    second.channels = narrow;
    second.head_out = 1;
    second.kernels = {3};
    second.dilations = dilations;
    s.arrays = {first, second};
    s.head_scale = 0.02f;
    s.seed = seed;
    s.scale = 0.15f;
    return wavenet_file(s);
  };
  return container_file({submodel(0.5, standard(8, 4, 11)), submodel(1.0, standard(16, 8, 12))}, 48000.0, -12.0);
}

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  // Process id and counter keep parallel runs and several objects in one process apart; a folder
  // left under the same name is removed first.
  path_ = std::filesystem::temp_directory_path() /
          ("oskelo_nam_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code form does not throw on a filesystem error, which in a destructor would end the
  // program.
  std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& name, const Json& value) const {
  return write_bytes(name, value.dump());
}

std::string TempFolder::write_bytes(const std::string& name, const std::string& bytes) const {
  const auto p = path_ / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

// The amplitudes add up to 0.4 + 0.25 + 0.15 = 0.8. Samples depend only on index and seed, so a
// shorter signal is the start of a longer one.
std::vector<float> test_signal(std::size_t count, std::uint32_t seed) {
  std::vector<float> x(count);
  Lcg rng(seed);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i);
    x[i] = static_cast<float>(0.4 * std::sin(t * 0.031) + 0.25 * std::sin(t * 0.27 + 1.0)) + rng.next(0.15f);
  }
  return x;
}

}  // namespace oskelo::nam::testing
