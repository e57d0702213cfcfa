// The library's second runner of model files, beside the engine's: it plays the container form
// and the WaveNet layer options the engine refuses, with a code for every model-file finding.
#pragma once

#include <cstdint>
#include <string_view>

#include "nam/nam_run_result.h"
#include "base/result.h"

namespace oskelo::nam {

// Runs the model file at `model_path` (UTF-8) over `count` mono samples at `rate` Hz. The signal
// is brought to the model's rate by linear interpolation when the file states another (this
// runner's own rule, not the engine's), and the output is scaled to a loudness of -18 dB when
// the file states its loudness. Keeps nothing between calls; every failure is one code:
// "E_2031", "E_2033", "E_2034" for the signal and the rate, "E_W_0xx" for the model file.
Result<NamRunResult> run_container_model(const float* samples, std::uint64_t count, std::uint32_t rate,
                                         std::string_view model_path);

}  // namespace oskelo::nam
