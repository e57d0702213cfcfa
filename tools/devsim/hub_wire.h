// The hub link as a simulated hub-family device (the Pirodaxe, the drum machine) speaks it:
// SysEx frames F0 7D 'P' 'X' kind around a packed message, requests in, replies and events out,
// and the reply statuses. Written from the device's side, apart from the library's codec, so a
// fault there is not mirrored here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "devsim/device_wire.h"

namespace oskelo::devsim::hub_wire {

using namespace device_wire;

inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusBadRequest = 1;
inline constexpr std::uint8_t kStatusUnknownCommand = 2;
inline constexpr std::uint8_t kStatusBadOffset = 3;
inline constexpr std::uint8_t kStatusBadChecksum = 4;
inline constexpr std::uint8_t kStatusBusy = 6;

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
