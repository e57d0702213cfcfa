// Rendering a model file over a signal source: the built-in reference capture or mono samples,
// through the engine's runner or the container runner, whichever plays the file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "nam/nam_run_result.h"
#include "base/result.h"

namespace oskelo::nam {

struct MonoSamples {
  FloatList samples;  // -1 .. 1
  std::uint32_t rate = 0;
};

// The WAV file at `path` (UTF-8), its channels averaged into one and clamped to -1 .. 1. Integer
// samples count as signed and are divided by 2^(bits - 1); float samples are taken as they are;
// a frame cut short at the end of the data is dropped. Codes: "E_2030" (cannot be opened, or no
// readable header), "E_2031" (rate below 1), "E_2032" (samples of a size the reader cannot
// read), "E_2033" (no complete frame).
Result<MonoSamples> read_wav_file_mono(std::string_view path);

// The same rules over the built-in reference capture.
Result<MonoSamples> decode_reference_wav();
// The same rules over any WAV image in memory.
Result<MonoSamples> decode_wav_image_mono(std::span<const std::uint8_t> image);

// Which runner tries a model file first: the container runner for a "SlimmableContainer", the
// engine for everything else (another architecture, none, or a file that does not read).
NamRunner first_runner(std::string_view model_path);

// Renders over the samples with the first runner, then the other when the first fails. The
// runners' own codes stay inside: when neither plays the file the code is "E_2035".
Result<NamRunResult> render_nam_over_samples(const float* samples, std::uint64_t count, std::uint32_t rate,
                                             std::string_view model_path);

// The same over the reference capture: the engine decodes the image itself; the container runner
// gets its decoded samples, and a failure to decode them is that failure's code.
Result<NamRunResult> render_nam_over_reference(std::string_view model_path);

// The engine's runner alone, with history padding. Codes: "E_7010" (no samples), "E_7011"
// (rate below 1), "E_7012" (path not valid UTF-8), "E_7013" (path holds a NUL), "E_7014" (the
// engine failed), "E_7015" (the engine succeeded without usable data).
Result<NamRunResult> render_with_engine_samples(const float* samples, std::uint64_t count, std::uint32_t rate,
                                                std::string_view model_path);
Result<NamRunResult> render_with_engine_reference(std::string_view model_path);

}  // namespace oskelo::nam
