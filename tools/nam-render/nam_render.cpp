// nam-render MODEL.nam IN.wav OUT.wav: renders a WAV file through a model file the way the
// import jobs do (the container runner first for containers, the engine first otherwise, the
// other runner when the first refuses), writes the model's output as 32-bit float mono WAV and
// prints which runner played the file and the real-time factor. Failures are one line on
// stderr and a non-zero exit. The input's samples go before the output is written, and the
// output is streamed into the file rather than encoded whole.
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

#include "engine/engine_error.h"
#include "engine/wav_codec.h"
#include "engine/wavenet_model.h"
#include "nam/container_runner.h"
#include "nam/renderers.h"

namespace {

using namespace oskelo;

int fail(const std::string& line) {
  std::fprintf(stderr, "nam-render: %s\n", line.c_str());
  return 1;
}

// The renderers say only that neither runner played the file; say why each refused it.
std::string diagnose(const char* model, const nam::MonoSamples& input) {
  std::string line = std::string(model) + ": ";
  auto loaded = engine::load_nam_model(model);
  line += loaded ? std::string("Error.") : "Error. (" + engine::engine_error_detail(loaded.error()) + ")";
  auto contained = nam::run_container_model(input.samples.data(), input.samples.size(), input.rate, model);
  line += "; container runner: " + (contained ? std::string("played it") : contained.error().message);
  return line;
}

const char* runner_name(nam::NamRunner runner) {
  return runner == nam::NamRunner::container ? "the container runner" : "the engine";
}

// The header, then the samples a block at a time.
bool write_wav(const char* path, std::span<const float> samples, std::uint32_t rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::vector<std::uint8_t> header = engine::wav_f32_mono_header(samples.size(), rate);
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

  auto input = nam::read_wav_file_mono(in_path);
  if (!input) {
    if (!std::ifstream(in_path)) return fail(std::string("cannot read ") + in_path + ": " + std::strerror(errno));
    return fail(std::string(in_path) + ": not a readable WAV file (" + input.error().message + ")");
  }

  const auto start = std::chrono::steady_clock::now();
  auto rendered = nam::render_nam_over_samples(input->samples.data(), input->samples.size(), input->rate, model);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!rendered) return fail(diagnose(model, *input));
  nam::FloatList().swap(input->samples);
  nam::FloatList().swap(rendered->input);

  if (!write_wav(out_path, rendered->output, rendered->rate)) {
    return fail(std::string("cannot write ") + out_path + ": " + std::strerror(errno));
  }
  const std::size_t count = rendered->output.size();
  const double audio = static_cast<double>(count) / rendered->rate;
  std::printf("%s: %zu samples at %u Hz (%.3f s) in %.3f s, real-time factor %.1f, played by %s\n", out_path, count,
              rendered->rate, audio, seconds, seconds > 0 ? audio / seconds : 0.0, runner_name(rendered->runner));
  return 0;
}
