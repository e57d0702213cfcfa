// The built-in reference capture signal: the signal a model is rendered over when the caller
// names no input. A complete WAV image held in the library's read-only data; its content is
// described in docs/reference-capture.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace oskelo::nam {

// RIFF/WAVE with a 28-byte JUNK chunk, 24-bit integer PCM, mono, 48000 Hz, 764,925 samples
// (about 15.94 s) and the data chunk's pad byte.
inline constexpr std::size_t kReferenceCaptureBytes = 2294856;
inline constexpr std::size_t kReferenceCaptureSamples = 764925;
inline constexpr std::uint32_t kReferenceCaptureRate = 48000;

// The image, read in place (never copied).
std::span<const std::uint8_t> reference_capture_wav();

}  // namespace oskelo::nam
