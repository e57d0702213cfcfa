// A sample-by-sample WaveNet forward pass written straight from the definition, with ring
// histories and std:: maths, as the yardstick of the optimised pass.
#pragma once

#include <span>
#include <vector>

#include "engine/wavenet_model.h"

namespace oskelo::engine::testing {

Samples naive_forward(const WaveNetModel& model, std::span<const float> signal, bool pad_history);

// A model of the given shape with deterministic pseudo-random weights of modest size.
struct ArrayShape {
  int input_size;
  int channels;
  int head_size;
  int kernel_size;
  std::vector<int> dilations;
  ActivationKind activation = ActivationKind::tanh;
  bool gated = false;
  bool head_bias = true;
};
struct HeadShape {
  int channels;
  int num_layers;
  int out_channels;
  ActivationKind activation = ActivationKind::tanh;
};
WaveNetModel generated_model(const std::vector<ArrayShape>& arrays, const HeadShape* head, float head_scale,
                             unsigned seed);

}  // namespace oskelo::engine::testing
