// Running a model file over a signal, as the run entry points and nam-render do.
#pragma once

#include <cstdint>

#include "base/wiping_allocator.h"
#include "engine/samples.h"
#include "base/result.h"

namespace oskelo::engine {

// Loads `nam_file`, brings `signal` (at `signal_rate`) to the model's rate in place when the
// model names one, and runs the forward pass over it. Gives the output (as long as the signal)
// and stores the rate it ran at in *run_rate.
Result<Samples> render_nam_file(Samples& signal, std::int32_t signal_rate, const char* nam_file, bool pad_history,
                                std::int32_t* run_rate);

}  // namespace oskelo::engine
