// WAV images to IR slot samples, over the engine's WAV reader.
#include "pirodaxe/ir_wav.h"

#include <bit>
#include <cmath>

#include "engine/engine_error.h"
#include "engine/wav_codec.h"

namespace oskelo::pirodaxe {
namespace {

// The engine's reader maps an unsigned 8-bit sample u to u * 2/255 - 1, which puts silence
// (128) at 1/255 rather than 0. An impulse response with that offset adds a constant to every
// output sample, so the byte is recovered (the steps of 2/255 are far wider than the float's
// rounding) and scaled around 128 like every other integer width.
float unsigned_byte_sample(float reader_value) {
  const long u = std::lround((static_cast<double>(reader_value) + 1.0) * 127.5);
  return static_cast<float>(static_cast<double>(u - 128) / 128.0);
}

std::vector<float> resample_to_ir_rate(const std::vector<float>& v, std::uint32_t rate) {
  if (rate == kIrSampleRate) return v;
  const double ratio = static_cast<double>(rate) / kIrSampleRate;
  const auto wanted = static_cast<std::size_t>(std::ceil(static_cast<double>(v.size()) / ratio));
  const std::size_t n = std::min(std::max<std::size_t>(1, wanted), kIrMaxTaps);
  std::vector<float> out(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double p = static_cast<double>(j) * ratio;
    const auto i = static_cast<std::size_t>(std::floor(p));
    if (i + 1 < v.size()) {
      const double f = p - static_cast<double>(i);
      out[j] = static_cast<float>((1.0 - f) * v[i] + f * v[i + 1]);
    } else {
      out[j] = v.back();
    }
  }
  return out;
}

}  // namespace

Result<std::vector<float>> ir_samples_from_wav(ByteView image) {
  auto opened = engine::WavCodec::open_memory(image);
  if (!opened) return Error(ErrorKind::invalid_argument, engine::engine_error_detail(opened.error()));
  engine::WavCodec& codec = *opened;
  const std::uint32_t channels = codec.channels();  // at least 1: the reader refuses 0
  const std::uint32_t sample_bytes = codec.block_align() / channels;
  const bool integer = codec.format_tag() == engine::kWavPcm;
  const bool float32 = codec.format_tag() == engine::kWavIeeeFloat && sample_bytes == 4;
  if (!integer && !float32) return Error(ErrorKind::invalid_argument, "Unsupported WAV sample format: integer PCM or 32-bit float only");

  const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(codec.total_frames(), kIrMaxTaps));
  std::vector<float> interleaved(frames * channels);
  if (codec.read_f32(interleaved.data(), frames) != frames) return err_e(ErrorKind::invalid_argument);
  if (frames == 0 || codec.sample_rate() == 0) return err_e(ErrorKind::invalid_argument);

  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
      const float v = interleaved[f * channels + c];
      sum += integer && sample_bytes == 1 ? unsigned_byte_sample(v) : v;
    }
    mono[f] = static_cast<float>(sum / channels);
  }
  return resample_to_ir_rate(mono, codec.sample_rate());
}

Bytes ir_slot_bytes(std::span<const float> samples) {
  Bytes out;
  out.reserve(samples.size() * 4);
  for (float s : samples) put_u32le(out, std::bit_cast<std::uint32_t>(s));
  return out;
}

}  // namespace oskelo::pirodaxe
