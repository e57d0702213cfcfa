// What the simulated Pirodaxe's command handlers share: reply status values, and the devices'
// wire helpers (device_wire.h), written from the device's side so that no library codec is
// mirrored.
#pragma once

#include <cstdint>
#include <vector>

#include "devsim/device_wire.h"

namespace oskelo::devsim::pirodaxe_wire {

using namespace device_wire;

inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusBadRequest = 1;
inline constexpr std::uint8_t kStatusUnknownCommand = 2;
inline constexpr std::uint8_t kStatusBadOffset = 3;
inline constexpr std::uint8_t kStatusBadChecksum = 4;
inline constexpr std::uint8_t kStatusBusy = 6;

}  // namespace oskelo::devsim::pirodaxe_wire
