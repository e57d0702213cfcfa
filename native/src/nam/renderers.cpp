// The renderers: signal sources, the engine's runner behind its C entry points, and the runner
// order with its fall-back.
#include "nam/renderers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/engine.h"
#include "engine/wav_codec.h"
#include "nam/container_runner.h"
#include "nam/model_files.h"
#include "nam/reference_capture.h"
#include "nam/container_model.h"
#include "base/text.h"

namespace oskelo::nam {
namespace {

constexpr std::size_t kEngineErrorCapacity = 8192;
constexpr std::uint64_t kFramesPerRead = 4096;

// The engine's error text, wiped when released (the engine never writes more than "Error.",
// but the buffer is the caller's to clean).
struct EngineErrorBuffer {
  std::array<char, kEngineErrorCapacity> text{};
  ~EngineErrorBuffer() { wipe_bytes(text.data(), text.size()); }
};

// Arrays the engine returned, released (and wiped by the engine) on every path.
struct EngineArrays {
  // Null pointers and a zero count mean nothing was handed back. The struct has to be declared
  // before the engine call that fills it, so that every return after that call releases both
  // arrays.
  float* input = nullptr;
  float* output = nullptr;
  std::uint64_t count = 0;
  std::int32_t rate = 0;
  ~EngineArrays() {
    free_engine_array(input);
    free_engine_array(output);
  }
};

Result<std::string> engine_path(std::string_view model_path) {
  if (!is_valid_utf8(model_path)) return nam_code("E_7012");
  // The path reaches the engine as a C string, which would end at an embedded NUL and name a
  // different file.
  if (model_path.find('\0') != std::string_view::npos) return nam_code("E_7013");
  return std::string(model_path);
}

// Turns the engine's status and arrays into an owned result. A zero status alone is not enough:
// missing arrays, no samples or a rate below 1 count as failure too.
Result<NamRunResult> engine_result(std::int32_t rc, const EngineArrays& a) {
  if (rc != 0) return nam_code("E_7014");
  if (!a.input || !a.output || a.count == 0 || a.rate <= 0) return nam_code("E_7015");
  const auto n = static_cast<std::size_t>(a.count);
  // Both signals are copied here because the caller's EngineArrays releases the originals as it
  // goes out of scope. One count serves both, which keeps input and output equally long.
  return NamRunResult{FloatList(a.input, a.input + n), FloatList(a.output, a.output + n),
                      static_cast<std::uint32_t>(a.rate), NamRunner::engine};
}

// An 8-bit integer sample as a signed value over 2^7. The codec reads unsigned bytes as
// 2x/255 - 1; the byte comes back exactly from that.
float signed_8bit(float codec_value) {
  // Byte 128 arrives as about 0.0039 and becomes 128 again, giving 0. Byte 0 gives -1 and byte 255
  // gives 127/128. Rounding removes the float error of the codec's scaling.
  const float byte = std::round((codec_value + 1.0f) * 127.5f);
  return (byte - 128.0f) / 128.0f;
}

}  // namespace

Result<MonoSamples> decode_wav_image_mono(std::span<const std::uint8_t> image) {
  auto opened = engine::WavCodec::open_memory(image);
  // Zero channels must be refused before the divisions by the channel count below.
  if (!opened || opened->channels() == 0) return nam_code("E_2030");
  engine::WavCodec& codec = *opened;
  // The cast makes rates above 2^31 - 1 negative, so they are refused along with 0.
  if (static_cast<std::int32_t>(codec.sample_rate()) < 1) return nam_code("E_2031");
  const std::uint32_t channels = codec.channels();
  // Whole bytes per sample of one channel; a block align smaller than the channel count gives 0,
  // which is refused for PCM.
  const std::uint32_t sample_bytes = codec.block_align() / channels;
  const bool pcm = codec.format_tag() == engine::kWavPcm;
  if (pcm && (sample_bytes == 0 || sample_bytes > 8)) return nam_code("E_2032");
  const bool eight_bit = pcm && sample_bytes == 1;

  MonoSamples out;
  out.rate = codec.sample_rate();
  // The reservation is capped at 2^26 frames, so a huge frame count cannot demand its memory up
  // front. Longer audio still decodes, with the list growing as needed.
  out.samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(codec.total_frames(), 1u << 26)));
  FloatList frames(static_cast<std::size_t>(kFramesPerRead * channels));
  for (;;) {
    const std::uint64_t got = codec.read_f32(frames.data(), kFramesPerRead);
    for (std::uint64_t f = 0; f < got; ++f) {
      double sum = 0;
      for (std::uint32_t c = 0; c < channels; ++c) {
        const float v = frames[static_cast<std::size_t>(f * channels + c)];
        sum += eight_bit ? signed_8bit(v) : v;
      }
      // The clamp comes after averaging: float channels of 1.5 and 0.1 give 0.8, while 1.5 and 1.5
      // give 1.
      out.samples.push_back(std::clamp(static_cast<float>(sum / channels), -1.0f, 1.0f));
    }
    // A short read marks the end. When the length is an exact multiple of 4096, one further read
    // returns 0 and ends the loop.
    if (got < kFramesPerRead) break;
  }
  if (out.samples.empty()) return nam_code("E_2033");
  return out;
}

Result<MonoSamples> read_wav_file_mono(std::string_view path) {
  const auto bytes = read_whole_file(path);
  if (!bytes) return nam_code("E_2030");
  // The span only borrows the file's bytes, which live until the decode returns; the result owns
  // its samples.
  return decode_wav_image_mono(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

Result<MonoSamples> decode_reference_wav() { return decode_wav_image_mono(reference_capture_wav()); }

// Decides only the order of attempts, so a wrong guess costs one failed run, as the render
// functions go on to the other runner.
NamRunner first_runner(std::string_view model_path) {
  const auto file = read_json_file(model_path);
  if (file && file->is_object()) {
    const auto it = file->find("architecture");
    // The string check must come before get_ref, which needs the value to hold that type.
    if (it != file->end() && it->is_string() && it->get_ref<const std::string&>() == "SlimmableContainer") {
      return NamRunner::container;
    }
  }
  return NamRunner::engine;
}

Result<NamRunResult> render_with_engine_samples(const float* samples, std::uint64_t count, std::uint32_t rate,
                                                std::string_view model_path) {
  if (count == 0) return nam_code("E_7010");
  if (static_cast<std::int32_t>(rate) < 1) return nam_code("E_7011");
  OSK_TRY(const std::string path, engine_path(model_path));
  EngineErrorBuffer error;
  EngineArrays a;
  const std::int32_t rc =
      run_nam_on_samples(samples, count, static_cast<std::int32_t>(rate), path.c_str(), 1, &a.input, &a.output,
                         &a.count, &a.rate, error.text.data(), error.text.size());
  return engine_result(rc, a);
}

Result<NamRunResult> render_with_engine_reference(std::string_view model_path) {
  OSK_TRY(const std::string path, engine_path(model_path));
  const auto image = reference_capture_wav();
  EngineErrorBuffer error;
  EngineArrays a;
  const std::int32_t rc = run_nam_on_wav(image.data(), image.size(), path.c_str(), 1, &a.input, &a.output,
                                         &a.count, &a.rate, error.text.data(), error.text.size());
  return engine_result(rc, a);
}

Result<NamRunResult> render_nam_over_samples(const float* samples, std::uint64_t count, std::uint32_t rate,
                                             std::string_view model_path) {
  // Wrapped in lambdas so that a runner starts only when its turn comes; the second never runs if
  // the first succeeds.
  auto with_engine = [&] { return render_with_engine_samples(samples, count, rate, model_path); };
  auto with_container = [&] { return run_container_model(samples, count, rate, model_path); };
  const bool container_first = first_runner(model_path) == NamRunner::container;
  if (auto r = container_first ? with_container() : with_engine()) return r;
  if (auto r = container_first ? with_engine() : with_container()) return r;
  return nam_code("E_2035");
}

Result<NamRunResult> render_nam_over_reference(std::string_view model_path) {
  // A reference that does not decode ends the render with its own code.
  const bool container_first = first_runner(model_path) == NamRunner::container;
  if (!container_first) {
    if (auto r = render_with_engine_reference(model_path)) return r;
  }
  // Declared outside the block so that the result outlives the decoded samples; the code set here
  // is replaced by the container run.
  Result<NamRunResult> contained = nam_code("E_2035");
  {
    // A failed decode returns from the whole function, so for a container-first file the engine is
    // then not tried.
    OSK_TRY(const MonoSamples reference, decode_reference_wav());
    contained = run_container_model(reference.samples.data(), reference.samples.size(), reference.rate, model_path);
  }  // the decoded samples go before the engine is tried
  if (contained) return contained;
  // For other files the engine has already had its turn above and is not run twice.
  if (container_first) {
    if (auto r = render_with_engine_reference(model_path)) return r;
  }
  return nam_code("E_2035");
}

}  // namespace oskelo::nam
