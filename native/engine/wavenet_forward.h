// The WaveNet forward pass over one channel of float samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/kernels.h"
#include "engine/wavenet_model.h"
#include "engine/samples.h"
#include "base/result.h"

namespace oskelo::engine {

// Frames of history the forward pass keeps per channel of a layer: its look-back,
// (kernel - 1) * dilation, and as much again (at least 8 blocks) of room to run into.
std::uint64_t wavenet_history_frames(std::int32_t kernel, std::int32_t dilation);

// Runs `model` over `signal` from silent histories. With `pad_history` the model first sees
// receptive field - 1 zero samples and the result has one sample per input sample; without it
// the result starts once the receptive field is filled (signal size - field + 1 samples).
// An empty signal, a signal shorter than the field without padding, and a model whose stages
// do not fit together are the engine error. All working memory is taken before the time loop;
// the loop itself allocates nothing.
Result<Samples> nam_forward(const WaveNetModel& model, std::span<const float> signal,
                                       bool pad_history);

// The same with a chosen kernel table (tests compare the instruction sets).
Result<Samples> nam_forward(const WaveNetModel& model, std::span<const float> signal,
                                       bool pad_history, const Kernels& kernels);

}  // namespace oskelo::engine
