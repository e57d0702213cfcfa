// Impulse responses for the Pirodaxe's IR slots from WAV images: mono, 44.1 kHz, at most 1024
// taps, stored as 32-bit float samples, little-endian. Pure functions over bytes.
#pragma once

#include <span>
#include <vector>

#include "pirodaxe/hub_protocol.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

inline constexpr std::uint32_t kIrSampleRate = 44100;
inline constexpr std::size_t kIrMaxTaps = 1024;

// The first 1024 frames of the image, each the mean of its channels (integer samples scaled by
// 2^-(bits - 1), 8-bit ones taken as unsigned bytes around 128, 32-bit floats as they are),
// linearly resampled to 44.1 kHz and cut to 1024 taps. Fails with the reader's text for an
// image it cannot open, a message for a sample format it does not take (companded, ADPCM,
// 64-bit float), and "e" for a short read, no frames or a sample rate of 0.
Result<std::vector<float>> ir_samples_from_wav(ByteView image);

// The samples as an IR slot stores them: 4 bytes each, IEEE float, little-endian.
Bytes ir_slot_bytes(std::span<const float> samples);

}  // namespace oskelo::pirodaxe
