// Standard MIDI files as the drum machine's songs take them: the file converted to a pattern,
// and every variable-length quantity read from every position.
#include <cstdint>
#include <span>

#include "drums/song_file.h"

using namespace oskelo::drums;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  if (auto pattern = midi_to_pattern(file)) {
    if (pattern->empty()) __builtin_trap();
  }
  for (std::size_t start = 0; start < size && start < 64; ++start) {
    std::size_t pos = start;
    if (read_vlq(file, pos, size) && (pos <= start || pos > size || pos - start > 4)) __builtin_trap();
  }
  return 0;
}
