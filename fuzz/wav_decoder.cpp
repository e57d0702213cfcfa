// The audio-image reader over every container and sample format it knows: the mono decode the
// engine runs on, a frame-by-frame read of the codec, and the impulse-response readers of the
// Pirodaxe and the DFU family.
#include <cstdint>
#include <vector>

#include "engine/wav_codec.h"
#include "dfu_family/ir_wav.h"
#include "pirodaxe/ir_wav.h"

using namespace oskelo;
using namespace oskelo::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int32_t rate = 0;
  if (auto mono = decode_wav_mono(data, size, &rate)) {
    if (mono->empty() || rate < 1) __builtin_trap();
  }
  if (auto codec = WavCodec::open_memory({data, size})) {
    std::vector<float> frames(static_cast<std::size_t>(codec->channels()) * 7);
    for (int i = 0; i < 64 && codec->read_f32(frames.data(), 7) > 0; ++i) {
    }
  }
  (void)pirodaxe::ir_samples_from_wav(ByteView(data, size));
  (void)dfu_family::ir_bytes_from_wav(ByteView(data, size));
  return 0;
}
