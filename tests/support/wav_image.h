// WAV images for tests of the code that reads them: the canonical RIFF WAVE layout, a 16-byte
// format chunk and one data chunk, with any format values, so a test can also build the images a
// reader must refuse.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace oskelo::testing {

struct WavFormat {
  std::uint16_t tag = 1;  // 1 integer PCM, 3 float, 6 A-law, 0xFFFE extensible
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
};

// The image of `data` in `format`; `declared` overrides the data chunk's size field. The block
// alignment is the channels' whole bytes, so 12-bit samples take two bytes each.
inline Bytes wav_image(const WavFormat& format, const Bytes& data, std::optional<std::uint32_t> declared = std::nullopt) {
  const auto block = static_cast<std::uint16_t>((format.bits + 7) / 8 * format.channels);
  Bytes b;
  b.reserve(44 + data.size());
  put_text(b, "RIFF");
  put_u32le(b, static_cast<std::uint32_t>(36 + data.size()));
  put_text(b, "WAVEfmt ");
  put_u32le(b, 16);
  put_u16le(b, format.tag);
  put_u16le(b, format.channels);
  put_u32le(b, format.rate);
  put_u32le(b, format.rate * block);
  put_u16le(b, block);
  put_u16le(b, format.bits);
  put_text(b, "data");
  put_u32le(b, declared.value_or(static_cast<std::uint32_t>(data.size())));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace oskelo::testing
