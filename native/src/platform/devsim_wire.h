// The JSON forms of USB descriptors and of error replies in the devsim protocol
// (docs/devsim-protocol.md), shared by the library's devsim backend and the simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Fields of a peer's line, read without trusting their types: every reader gives nothing (or
// the fallback) for a missing key, a value of another type, or a `j` that is no object. The
// simulator is another program, so a field of the wrong type is its fault to report, never an
// exception in the library.
const std::string* string_at(const Json& j, std::string_view key);
std::optional<std::int64_t> int_at(const Json& j, std::string_view key);
std::optional<bool> bool_at(const Json& j, std::string_view key);
std::string string_or(const Json& j, std::string_view key, std::string_view fallback);
bool bool_or(const Json& j, std::string_view key, bool fallback);

// One line from the simulator as the protocol page shapes it: an event (an object with a text
// "event" and an integer "handle"), a reply (an object with an integer "id" and no "event"), or
// a broken line, with what breaks it. A reply's other fields are the request's to judge.
struct PeerLine {
  enum class Kind { event, reply, broken };
  Kind kind = Kind::broken;
  Json body;                 // the object, for events and replies
  std::int64_t id = 0;       // a reply's
  std::int64_t handle = -1;  // an event's
  std::string fault;         // a broken line's
};
PeerLine read_peer_line(std::string_view line);

// A reply that breaks the protocol page: an input/output error naming the request and the field.
Error malformed_reply(std::string_view op, std::string_view what);

}  // namespace oskelo::platform::devsim_wire
