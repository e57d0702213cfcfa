// Small RIFF WAVE images for the impulse-response tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace oskelo::dfu_family::testing {

// Format tag 1 (integer) or 3 (float); `data` holds the interleaved sample bytes as stored.
inline std::vector<std::uint8_t> wav_image(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                           std::uint16_t bits, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> b;
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto tag4 = [&](std::string_view t) {
    for (char c : t) b.push_back(static_cast<std::uint8_t>(c));
  };
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  tag4("RIFF");
  put(static_cast<std::uint32_t>(36 + data.size()), 4);
  tag4("WAVEfmt ");
  put(16, 4);
  put(tag, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * align, 4);
  put(align, 2);
  put(bits, 2);
  tag4("data");
  put(static_cast<std::uint32_t>(data.size()), 4);
  for (std::uint8_t v : data) b.push_back(v);
  return b;
}

}  // namespace oskelo::dfu_family::testing
