// write_fixtures DIR: writes the model files the nam-render tests play into DIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "model_fixtures.h"

using oskelo::Json;
using namespace oskelo::nam::testing;

namespace {

// A WaveNet layer array with options only the container runner plays.
ModelShape extended() {
  ModelShape s;
  ArrayShape& a = s.arrays[0];
  a.channels = 4;
  a.bottleneck = 3;
  // The lists from here to activation hold one entry per layer, so they must keep the same length,
  // three here.
  a.kernels = {3, 5, 2};
  a.kernel_list = true;
  a.dilations = {1, 4, 16};
  a.gating_mode = Json{"none", "gated", "gated"};
  a.secondary = Json{nullptr, "Tanh", nullptr};
  a.activation = Json{{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}, "Tanh", "Sigmoid"};
  a.head_out = 2;
  a.head_kernel = 3;
  s.head = HeadShape{2, 3, 1, 2, "ReLU"};
  s.sample_rate = 48000;
  s.loudness = -20.0;
  return s;
}

// The folder must already exist, as std::ofstream creates none. A failed open leaves the stream in
// a failed state, which the returned value shows.
bool write(const std::string& dir, const char* name, const Json& model) {
  std::ofstream out(dir + "/" + name);
  out << model.dump();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The smaller submodel keeps the layout of the larger one, with 2 channels instead of 4 and its
  // own seed.
  ModelShape slim = extended();
  slim.arrays[0].channels = 2;
  slim.seed = 9;
  // Writing stops at the first file that fails, and the program then ends with 1; 2 means wrong
  // usage.
  const bool ok = write(dir, "extended_layers.nam", wavenet_file(extended())) &&
                  write(dir, "container.nam",
                        container_file({submodel(0.3, wavenet_file(slim)), submodel(1.0, wavenet_file(extended()))})) &&
                  write(dir, "standard_container.nam", standard_container_file());
  if (!ok) std::fprintf(stderr, "write_fixtures: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
