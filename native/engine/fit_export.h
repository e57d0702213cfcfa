// The export of a fitted model: its DDPB payload sealed into a frame and written to a path.
#pragma once

#include <cstdint>
#include <span>

#include "engine/amp_chain.h"
#include "engine/ddpb.h"
#include "base/result.h"

namespace oskelo::engine {

// The payload in a sealed frame (the codec shared with the hub: same keys, same labels).
// An empty payload is refused before any key is derived.
Result<Bytes> seal_model_frame(std::span<const std::uint8_t> payload);

// Writes the payload of `model`, seals it and writes the frame to `path` (created or
// truncated) in one write. The plain payload is wiped before the file is opened; nothing is
// written when the payload or the seal fails.
Status export_fitted_model(const AmpModel& model, const Knobs& knobs, double level_scale, std::int32_t align_lag,
                           const char* path);

}  // namespace oskelo::engine
