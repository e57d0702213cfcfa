// The fit job with the engine's own fit entry.
#include "engine/engine.h"
#include "nam/fit_job.h"

// Until the engine's fit entry is part of the engine, a build without it fails every fit.
extern "C" __attribute__((weak)) std::int32_t fit_amp_model(
    const float*, std::uint64_t, std::int32_t, const float*, std::uint64_t, std::int32_t, const char*, std::int32_t,
    std::int32_t, std::int32_t, std::int32_t, std::int32_t, double, std::int32_t, double, double, double, double,
    double, double, void*, void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, double, void*), char*,
    std::uint64_t);

namespace oskelo::nam {

Result<FrameBytes> spawn_fit_job(std::span<const float> input, std::uint32_t input_rate,
                                 std::span<const float> output, std::uint32_t output_rate,
                                 const FitSettings& settings) {
  if (&fit_amp_model == nullptr) return Error(ErrorKind::io, "E_7004");
  return spawn_fit_job(input, input_rate, output, output_rate, settings, &fit_amp_model);
}

}  // namespace oskelo::nam
