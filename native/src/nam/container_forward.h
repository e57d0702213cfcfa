// The container runner's forward pass over a signal already at the model's rate.
#pragma once

#include <span>

#include "engine/kernels.h"
#include "nam/container_model.h"

namespace oskelo::nam {

// The signal is preceded by as many zeros as the model's receptive extent (every layer's
// (kernel - 1) x dilation and every layer-array head's kernel - 1), so that the output covers
// the whole signal. Every shape rule of the pass is checked, in the pass's order, before any
// sample is computed; the computation itself runs a block of frames at a time through every
// stage, each stage keeping only the frames its kernel reaches back to, so the working memory
// does not grow with the signal. Gives the output: one value per signal sample unless an
// earlier layer array's head kernel lengthens it (which the caller refuses).
//
// Codes: the shape rules' "E_W_0xx"; "E_W_023" also for a receptive extent that overflows;
// "E_W_020" for a model whose working memory would exceed 1 GiB; "E_2033" for an empty output,
// one longer than the signal, or one with no channel to take it from.
Result<FloatList> run_nam_model(const NamModel& model, std::span<const float> signal);

// The same with a chosen kernel table (tests compare the instruction sets).
Result<FloatList> run_nam_model(const NamModel& model, std::span<const float> signal,
                                const engine::Kernels& kernels);

}  // namespace oskelo::nam
