// nam-render MODEL.nam IN.wav OUT.wav: runs the engine over a WAV file, writes the model's output
// as 32-bit float mono WAV and prints the real-time factor. Failures are one line on stderr and
// a non-zero exit.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/wav_codec.h"
#include "engine/wavenet_model.h"

namespace {

using namespace oskelo::engine;

int fail(const std::string& line) {
  std::fprintf(stderr, "nam-render: %s\n", line.c_str());
  return 1;
}

bool read_file(const char* path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The engine's entry point says only "Error."; find out which input it refused.
std::string diagnose(const char* model, const char* wav, const std::vector<std::uint8_t>& image) {
  auto loaded = load_nam_model(model);
  if (!loaded) return std::string(model) + ": Error. (" + engine_error_detail(loaded.error()) + ")";
  auto decoded = decode_wav_mono(image.data(), image.size(), nullptr);
  if (!decoded) return std::string(wav) + ": Error. (" + engine_error_detail(decoded.error()) + ")";
  return std::string(wav) + " through " + model + ": Error.";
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

  std::vector<std::uint8_t> image;
  if (!read_file(in_path, image)) return fail(std::string("cannot read ") + in_path + ": " + std::strerror(errno));

  float* signal = nullptr;
  float* output = nullptr;
  std::uint64_t count = 0;
  std::int32_t rate = 0;
  char error[256] = {};
  const auto start = std::chrono::steady_clock::now();
  const int rc = run_nam_on_wav(image.data(), image.size(), model, 1, &signal, &output, &count, &rate, error,
                                sizeof error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) return fail(diagnose(model, in_path, image));

  const auto wav = encode_wav_f32_mono(std::span<const float>(output, count), static_cast<std::uint32_t>(rate));
  free_engine_array(signal);
  free_engine_array(output);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  out.close();
  if (!out) return fail(std::string("cannot write ") + out_path + ": " + std::strerror(errno));

  const double audio = static_cast<double>(count) / rate;
  std::printf("%s: %llu samples at %d Hz (%.3f s) in %.3f s, real-time factor %.1f\n", out_path,
              static_cast<unsigned long long>(count), rate, audio, seconds, seconds > 0 ? audio / seconds : 0.0);
  return 0;
}
