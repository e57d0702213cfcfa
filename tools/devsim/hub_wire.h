// The hub link as a simulated hub-family device speaks it: SysEx frames F0 7D 'P' 'X' kind,
// messages packed 8-in-7, requests in and replies and events out. Written from the device's
// side of the wire, apart from the library's codec, so a fault there is not mirrored here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace oskelo::devsim::hub_wire {

using Bytes = std::vector<std::uint8_t>;

// Reply status values of hub-family devices.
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
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

// The high bits of up to seven bytes ride in a leading byte.
Bytes pack(const Bytes& in);
Bytes unpack(std::span<const std::uint8_t> in);

struct Request {
  std::uint16_t seq = 0;
  std::uint16_t command = 0;
  Bytes payload;
};

// A whole host message that is a well-formed hub request, or none.
std::optional<Request> parse_request(std::span<const std::uint8_t> message);

Bytes reply_frame(std::uint16_t seq, std::uint16_t command, std::uint8_t status, const Bytes& payload);
Bytes event_frame(std::uint16_t id, const Bytes& payload);

}  // namespace oskelo::devsim::hub_wire
