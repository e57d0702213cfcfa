// What rendering a model file gives: the signal pair that the fit is made from.
#pragma once

#include <cstdint>

#include "nam/nam_records.h"

namespace oskelo::nam {

// The two runners that can play a model file.
enum class NamRunner : std::uint8_t {
  engine,     // the engine's WaveNet forward pass
  container,  // the container runner: containers and the extended layer options
};

// The signal as the model saw it (at the rate it ran at) and the model's output, equally long.
struct NamRunResult {
  FloatList input;
  FloatList output;
  std::uint32_t rate = 0;
  NamRunner runner = NamRunner::engine;  // which runner played the file
};

}  // namespace oskelo::nam
