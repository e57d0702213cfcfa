// The container runner's forward pass written straight from its definition, over the whole
// padded signal at once, in double precision: the yardstick of the block-wise pass.
#pragma once

#include <span>
#include <vector>

#include "nam/container_model.h"

namespace oskelo::nam::testing {

// The model's output over `signal` (already at the model's rate); assumes the shapes fit.
std::vector<double> naive_container_forward(const NamModel& model, std::span<const float> signal);

}  // namespace oskelo::nam::testing
