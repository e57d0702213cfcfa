// From a WAV file to the impulse response a DFU-family device stores: mono, 44100 Hz, at most
// 1024 samples of 32-bit float, little-endian.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "dfu_family/frame.h"

namespace oskelo::dfu_family {

inline constexpr std::uint32_t kIrSampleRate = 44100;
inline constexpr std::size_t kIrMaxSamples = 1024;
// Frames read from the file at most; the rest never reaches the device.
inline constexpr std::size_t kIrMaxFrames = 4096;

// The impulse response of a WAV image as device bytes. Each frame is the mean of its channels
// (integer samples scaled by 2^(bits - 1), 8-bit samples, which WAV stores unsigned, centred
// first); at most 4096 frames are read, resampled linearly to 44100 Hz and cut to 1024 values.
// Fails with the WAV reader's text for an image it cannot read, a message for samples that are
// neither integers nor 32-bit floats, and "e" for an image without a whole frame or with a
// sample rate of 0.
Result<Bytes> ir_bytes_from_wav(ByteView image);

// The same for a file; a file that cannot be read fails with the file system's text.
Result<Bytes> ir_bytes_from_wav_file(const std::filesystem::path& path);

// The linear resampling to 44100 Hz of `frames` values at `rate` Hz, at most 1024 values: "e"
// for a rate of 0 or an empty result.
Result<std::vector<float>> resample_to_ir_rate(const std::vector<float>& frames, std::uint32_t rate);

}  // namespace oskelo::dfu_family
