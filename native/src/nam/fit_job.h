// The fit job: the engine's fit over a rendered signal pair, its sealed result received over a
// one-shot pipe (so the fitted model never touches the disk) by a reader thread that checks the
// frame and hands it back unchanged, still enciphered.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/wiping_allocator.h"
#include "engine/engine.h"
#include "nam/fit_settings.h"
#include "platform/pipes.h"

namespace oskelo::nam {

// A sealed frame, wiped when released.
using FrameBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// The engine's fit entry: tests put a stand-in in its place.
using FitEntry = decltype(&fit_amp_model);

// Runs the fit on the calling thread, training events going to the import port, while a reader
// thread waits on the result pipe. Codes: "E_2011" (no pipe), "E_2012" (no reader thread),
// "E_7001" (an empty signal), "E_7002"/"E_7003" (a pipe path the engine cannot take), "E_7004"
// (the fit failed: this wins over anything the reader saw); from the reader "E_2013" (no writer
// came), "E_2014" (reading failed), "E_2015" (the reader failed), and the frame checks "E_3005",
// "E_3006", "E_3007", "E_3009", "E_3003" in that order.
Result<FrameBytes> spawn_fit_job(std::span<const float> input, std::uint32_t input_rate,
                                 std::span<const float> output, std::uint32_t output_rate,
                                 const FitSettings& settings, FitEntry fit = &fit_amp_model);

// The reader's part: every byte until the writer closes, then the frame checks. It waits for a
// writer until `fit_over` is set and then a little longer for bytes still on their way.
Result<FrameBytes> read_fit_result_pipe(platform::PipeReader& pipe, const std::atomic<bool>& fit_over);

}  // namespace oskelo::nam
