// WAV headers of the drum machine's kit samples, read from files: the input is written as every
// required sample of a kit folder, whose kit is then collected.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "drums/kit_file.h"

using namespace oskelo::drums;
namespace fs = std::filesystem;

namespace {

// Made afresh for every input and removed after it: libFuzzer ends without running exit handlers.
const fs::path& kit_dir() {
  static const fs::path dir = fs::temp_directory_path() / ("oskelo_fuzz_kit_" + std::to_string(::getpid()));
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  fs::create_directories(kit_dir(), ec);
  for (const DrumSample& s : drum_sample_table) {
    if (!s.required) continue;
    std::ofstream(kit_dir() / (std::string(s.name) + ".wav"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const fs::path one = kit_dir() / "kick.wav";
  const auto header = read_wav_header(one);
  if (header && header->channels == 0) __builtin_trap();
  if (auto kit = collect_kit(kit_dir())) {
    if (!header || kit->samples.empty() || kit->kit_file.size() > kKitFileMaxBytes) __builtin_trap();
    if (header->samples / header->channels > kKitMaxFramesPerSample) __builtin_trap();
  }
  fs::remove_all(kit_dir(), ec);
  return 0;
}
