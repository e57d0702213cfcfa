// The progress of a firmware update as the application sees it: one event per step, posted
// to the firmware progress port.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"

namespace oskelo::dfu_family {

struct FirmwareProgressEvent {
  std::string phase;     // "Connecting", "Upgrading", ...
  float progress = 0;    // of the whole update, 0 to 1
  std::uint64_t bytes_transferred = 0;
  std::uint64_t total_bytes = 0;  // 0 when the step counts no bytes
  std::string message;
  std::optional<std::string> firmware_version;
};

// Where an update hands its events: the firmware progress port in the library, a recorder in
// a test.
using FirmwareProgressSink = std::function<void(const FirmwareProgressEvent&)>;

Json to_json(const FirmwareProgressEvent& event);

}  // namespace oskelo::dfu_family
