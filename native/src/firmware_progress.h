// The progress events of firmware updates, posted to operation 1's port.
//
//   post_firmware_progress({"Downloading", 0.4f, sent, image.size(), "Writing block 3", std::nullopt});
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json.h"

namespace oskelo {

struct FirmwareProgressEvent {
  std::string phase;   // short step name: "Detaching", "Waiting", "Preparing", "Erasing", ...
  float progress = 0;  // 0 to 1 over the whole update; printed as null when not finite
  std::uint64_t bytes_transferred = 0;
  std::uint64_t total_bytes = 0;  // 0 when the step has no byte count
  std::string message;            // a readable step text, may be empty
  std::optional<std::string> firmware_version;
};

// {"bytes_transferred", "firmware_version", "message", "phase", "progress", "total_bytes"}.
Json to_json(const FirmwareProgressEvent& event);

// Posts `event` to `firmware_progress_port` under the ports' posting rule (fire and forget).
// Any thread.
void post_firmware_progress(const FirmwareProgressEvent& event);

}  // namespace oskelo
