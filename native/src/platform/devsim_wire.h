// The JSON forms of USB descriptors and of error replies in the devsim protocol
// (docs/devsim-protocol.md), shared by the library's devsim backend and the simulator.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "platform/usb.h"
#include "base/result.h"

namespace oskelo::platform::devsim_wire {

inline constexpr int kProtocolVersion = 1;

Json device_descriptor_to_json(const UsbDeviceDescriptor& d);
UsbDeviceDescriptor device_descriptor_from_json(const Json& j);
Json configuration_to_json(const UsbConfiguration& c);
UsbConfiguration configuration_from_json(const Json& j);

// An unsigned value of `j[key]` when it is an integer within 0..max, else `fallback`.
std::uint64_t get_uint(const Json& j, std::string_view key, std::uint64_t max,
                       std::uint64_t fallback = 0);

}  // namespace oskelo::platform::devsim_wire
