// Reading of WAV-family audio images into float samples, and the one writer the tools need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/samples.h"
#include "base/result.h"

namespace oskelo::engine {

enum class WavContainer { riff, rifx, w64, rf64, aiff };

// Sample formats by WAVE format tag; AIFF-C compression types map onto them.
enum WavFormatTag : std::uint16_t {
  kWavPcm = 1,
  kWavMsAdpcm = 2,
  kWavIeeeFloat = 3,
  kWavAlaw = 6,
  kWavMulaw = 7,
  kWavImaAdpcm = 17,
};

// A reader over a complete audio image in memory (RIFF, RIFX, Wave64, RF64, AIFF, AIFF-C).
// It never reads outside the image; a header that announces more sample data than the image
// holds opens, and its reads stop at the end of the image.
class WavCodec {
 public:
  static Result<WavCodec> open_memory(std::span<const std::uint8_t> image);

  // Reads up to `frames` frames from the current position as interleaved floats (channels
  // values per frame) into `out`; gives the frames read.
  std::uint64_t read_f32(float* out, std::uint64_t frames);

  WavContainer container() const { return container_; }
  std::uint16_t format_tag() const { return format_; }
  std::uint16_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return rate_; }
  std::uint16_t bits_per_sample() const { return bits_; }
  std::uint16_t block_align() const { return block_align_; }
  std::uint64_t total_frames() const { return total_frames_; }

 private:
  WavCodec() = default;
  std::uint64_t read_pcm_like(float* out, std::uint64_t frames);
  std::uint64_t read_adpcm(float* out, std::uint64_t frames);
  bool decode_adpcm_block();

  std::span<const std::uint8_t> data_;  // the sample data as far as the image holds it
  WavContainer container_ = WavContainer::riff;
  bool big_endian_ = false;
  bool aiff_signed_8bit_ = false;  // AIFF 8-bit PCM other than "raw ": signed bytes
  std::uint16_t format_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t rate_ = 0;
  std::uint16_t bits_ = 0;
  std::uint16_t block_align_ = 0;
  std::uint32_t bytes_per_sample_ = 0;
  std::uint64_t total_frames_ = 0;
  std::uint64_t next_frame_ = 0;
  std::size_t cursor_ = 0;  // byte position in data_
  // ADPCM: one decoded block, interleaved.
  std::uint32_t frames_per_block_ = 0;
  std::vector<std::int16_t, WipingAllocator<std::int16_t>> block_;
  std::uint64_t block_frames_ = 0;
  std::uint64_t block_used_ = 0;
};

// One channel of floats from an audio image: several channels are averaged (summed in double
// precision, all channels alike). `rate`, when not null, receives the sample rate as stored.
// Fails when the image does not open, holds no frames, is truncated, has no channels or a
// sample rate of 0.
Result<Samples> decode_wav_mono(const std::uint8_t* image, std::size_t size,
                                           std::int32_t* rate);

// A RIFF image of 32-bit float mono samples.
std::vector<std::uint8_t> encode_wav_f32_mono(std::span<const float> samples, std::uint32_t rate);

// The part of that image before the samples, for writers that stream the samples after it
// (each as its IEEE bits, little-endian).
std::vector<std::uint8_t> wav_f32_mono_header(std::uint64_t sample_count, std::uint32_t rate);

}  // namespace oskelo::engine
