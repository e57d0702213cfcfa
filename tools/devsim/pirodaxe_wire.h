// What the simulated Pirodaxe's command handlers share: reply status values and little-endian
// fields, written from the device's side so that no library codec is mirrored.
#pragma once

#include <cstdint>
#include <vector>

namespace oskelo::devsim::pirodaxe_wire {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusBadRequest = 1;
inline constexpr std::uint8_t kStatusUnknownCommand = 2;
inline constexpr std::uint8_t kStatusBadOffset = 3;
inline constexpr std::uint8_t kStatusBadChecksum = 4;
inline constexpr std::uint8_t kStatusBusy = 6;

inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline std::uint16_t get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace oskelo::devsim::pirodaxe_wire
