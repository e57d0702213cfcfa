// The optional fitting overrides of the model import and conversion operations.
#pragma once

#include <cstdint>
#include <optional>

namespace oskelo {

struct FitOverrides {
  std::optional<std::int32_t> epochs;                // "e"
  std::optional<std::int32_t> iterations_per_epoch;  // "sp"
  std::optional<std::int32_t> segment_length;        // "sl"
};

}  // namespace oskelo
