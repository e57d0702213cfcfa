// WAV to device impulse response.
#include "dfu_family/ir_wav.h"

#include <cmath>
#include <cstring>

#include "base/files.h"
#include "engine/engine_error.h"
#include "engine/wav_codec.h"

namespace oskelo::dfu_family {
namespace {

// The engine reads 8-bit PCM as u * 2/255 - 1, which leaves silence (128) slightly above zero.
// The device wants the signed value x - 128 over 128; the stored byte is recovered exactly
// from the engine's value (its error is far below half a step).
float centred_8bit(float engine_value) {
  const long u = std::lround((static_cast<double>(engine_value) + 1.0) * 127.5);
  return static_cast<float>(u - 128) / 128.0f;
}

}  // namespace

Result<std::vector<float>> resample_to_ir_rate(const std::vector<float>& v, std::uint32_t rate) {
  if (rate == 0 || v.empty()) return err_e(ErrorKind::invalid_argument);
  if (rate == kIrSampleRate) {
    return std::vector<float>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), kIrMaxSamples)));
  }
  const float q = static_cast<float>(kIrSampleRate) / static_cast<float>(rate);
  const double target = std::ceil(static_cast<double>(static_cast<float>(v.size()) * q));
  if (!(target >= 1)) return err_e(ErrorKind::invalid_argument);
  const std::size_t m = target >= static_cast<double>(kIrMaxSamples) ? kIrMaxSamples : static_cast<std::size_t>(target);
  std::vector<float> out(m);
  for (std::size_t k = 0; k < m; ++k) {
    const float x = static_cast<float>(k) / q;
    const float fi = std::floor(x);
    const auto i = static_cast<std::size_t>(fi);
    if (i + 1 < v.size()) {
      const float t = x - fi;
      out[k] = (1.0f - t) * v[i] + t * v[i + 1];
    } else {
      out[k] = v.back();
    }
  }
  return out;
}

Result<Bytes> ir_bytes_from_wav(ByteView image) {
  auto opened = engine::WavCodec::open_memory(image);
  if (!opened) return Error(engine::engine_error_detail(opened.error()));
  engine::WavCodec& wav = *opened;
  const std::size_t channels = std::max<std::size_t>(1, wav.channels());
  const std::size_t sample_bytes = wav.block_align() / channels;
  const bool integer = wav.format_tag() == engine::kWavPcm;
  // Integer samples and 32-bit floats are what a WAV file of an impulse response holds; the
  // engine's reader also decodes companded, ADPCM and 64-bit samples, which are refused here.
  if (!integer && !(wav.format_tag() == engine::kWavIeeeFloat && sample_bytes == 4)) {
    return Error("Unsupported WAV sample format: integer PCM or 32-bit float only");
  }
  const bool eight_bit = integer && sample_bytes == 1;

  std::vector<float> samples(kIrMaxFrames * channels);
  const auto frames = static_cast<std::size_t>(wav.read_f32(samples.data(), kIrMaxFrames));
  if (frames == 0) return err_e(ErrorKind::invalid_argument);
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) {
      const float s = samples[f * channels + c];
      sum += eight_bit ? centred_8bit(s) : s;
    }
    mono[f] = sum / static_cast<float>(channels);
  }

  OSK_TRY(const std::vector<float> ir, resample_to_ir_rate(mono, wav.sample_rate()));
  Bytes out(ir.size() * 4);
  for (std::size_t k = 0; k < ir.size(); ++k) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &ir[k], 4);
    for (int b = 0; b < 4; ++b) out[4 * k + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return out;
}

Result<Bytes> ir_bytes_from_wav_file(const std::filesystem::path& path) {
  OSK_TRY(const Bytes image, read_file(path.string(), UINT64_MAX, err_e(ErrorKind::invalid_argument)));
  return ir_bytes_from_wav(image);
}

}  // namespace oskelo::dfu_family
