// nam-render MODEL.nam IN.wav OUT.wav: runs the engine over a WAV file, writes the model's output
// as 32-bit float mono WAV and prints the real-time factor. Failures are one line on stderr and
// a non-zero exit. At most two copies of the signal are held at a time: the file image and its
// samples, the samples before and after resampling, the signal and the output; the output is
// streamed into the file rather than encoded whole.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/engine_error.h"
#include "engine/nam_run.h"
#include "engine/wav_codec.h"
#include "engine/wavenet_model.h"

namespace {

using namespace oskelo::engine;

int fail(const std::string& line) {
  std::fprintf(stderr, "nam-render: %s\n", line.c_str());
  return 1;
}

// The engine says only "Error."; say which input it refused.
std::string diagnose(const char* model, const char* wav, const oskelo::Error& error) {
  auto loaded = load_nam_model(model);
  if (!loaded) return std::string(model) + ": Error. (" + engine_error_detail(loaded.error()) + ")";
  return std::string(wav) + " through " + model + ": Error. (" + engine_error_detail(error) + ")";
}

// The header, then the samples a block at a time.
bool write_wav(const char* path, std::span<const float> samples, std::uint32_t rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::vector<std::uint8_t> header = wav_f32_mono_header(samples.size(), rate);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  std::array<std::uint8_t, 4096> block;
  for (std::size_t i = 0; i < samples.size();) {
    std::size_t used = 0;
    for (; used < block.size() && i < samples.size(); ++i, used += 4) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &samples[i], 4);
      for (int b = 0; b < 4; ++b) block[used + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(used));
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nam-render MODEL.nam IN.wav OUT.wav\n");
    return 2;
  }
  const char* model = argv[1];
  const char* in_path = argv[2];
  const char* out_path = argv[3];

  Samples signal;
  std::int32_t signal_rate = 0;
  {
    auto image = oskelo::read_file(in_path, UINT64_MAX, oskelo::Error("too large"));
    if (!image) return fail(std::string("cannot read ") + in_path + ": " + image.error().message);
    auto decoded = decode_wav_mono(image->data(), image->size(), &signal_rate);
    if (!decoded) return fail(std::string(in_path) + ": Error. (" + engine_error_detail(decoded.error()) + ")");
    signal = std::move(decoded).value();
  }

  std::int32_t rate = 0;
  const auto start = std::chrono::steady_clock::now();
  auto rendered = render_nam_file(signal, signal_rate, model, true, &rate);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!rendered) return fail(diagnose(model, in_path, rendered.error()));
  const std::uint64_t count = signal.size();
  Samples().swap(signal);

  if (!write_wav(out_path, *rendered, static_cast<std::uint32_t>(rate))) {
    return fail(std::string("cannot write ") + out_path + ": " + std::strerror(errno));
  }
  const double audio = static_cast<double>(count) / rate;
  std::printf("%s: %llu samples at %d Hz (%.3f s) in %.3f s, real-time factor %.1f\n", out_path,
              static_cast<unsigned long long>(count), rate, audio, seconds, seconds > 0 ? audio / seconds : 0.0);
  return 0;
}
