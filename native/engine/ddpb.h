// The DDPB payload: the fitted amp model as the device reads it. Little-endian, no padding;
// header, then the five sections in signal order (preamp, tone, tilt, power, output). Every
// value is the parameter's value now, as a 32-bit float rounded to nearest; filters carry the
// physical values their parameters stand for.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/amp_chain.h"
#include "base/wiping_allocator.h"
#include "engine/samples.h"
#include "base/result.h"

namespace oskelo::engine {

// Bytes wiped on release: payloads and frames.
using Bytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline constexpr std::uint16_t kDdpbVersion = 3;

// Appends the whole payload to `out`. Knobs are written as 2k - 1; `align_lag` and
// `level_scale` are what the alignment of the training pair found.
Status write_ddpb(const AmpModel& model, const Knobs& knobs, double level_scale, std::int32_t align_lag, Bytes& out);

// The sub-records. A filter record is 17 bytes: kind, frequency, Q, gain (dB), shelf slope.
// A layer list is a count, then per layer its kind and its values. A tensor is two dimensions
// (the second 1 for a one-dimensional parameter) and its values; a vector is a length and its
// values. A band record is its two filter lists and its GRU's four parameters. Dimensions of 0
// or above 65535, and a vector of more than one dimension, are refused.
void write_ddpb_filter(Bytes& out, const FilterStage& stage);
Status write_ddpb_layers(Bytes& out, const LayerStack& stack);
Status write_ddpb_band(Bytes& out, const GruBand& band);
Status write_ddpb_matrix(Bytes& out, const ParameterEntry& p);
Status write_ddpb_vector(Bytes& out, const ParameterEntry& p);

}  // namespace oskelo::engine
