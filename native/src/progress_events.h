// Progress events of firmware updates (operation 1's port) and of slot uploads (operation 15's
// port), written the same way by every device family that posts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json.h"

namespace oskelo {

// One step of a firmware update, posted to `firmware_progress_port`.
struct FirmwareProgressEvent {
  std::string phase;  // short step name: "Detaching", "Waiting", "Preparing", "Erasing", ...
  float progress = 0;  // 0 to 1 over the whole update; printed as null when not finite
  std::uint64_t bytes_transferred = 0;
  std::uint64_t total_bytes = 0;  // 0 when the step has no byte count
  std::string message;            // a readable step text, may be empty
  std::optional<std::string> firmware_version;
};

// {"bytes_transferred", "firmware_version", "message", "phase", "progress", "total_bytes"}.
Json to_json(const FirmwareProgressEvent& event);

// Posts `event` under the posting rule of the ports (fire and forget). Any thread.
void post_firmware_progress(const FirmwareProgressEvent& event);

// One step of a slot upload's progress: fraction = done / total clamped to 0..1; percent =
// floor(100 * fraction) (0 for NaN); posts {"phase":"Uploading","progress":fraction} to
// `upload_progress_port` only when the percent differs from `last_percent`, which then takes
// it. Callers start `last_percent` at -1; UploadProgress below keeps that state for them.
void report_upload_progress(double total, std::int32_t& last_percent, std::uint64_t done);

// The progress of one slot upload: posts {"phase":"Uploading","progress":fraction} to
// `upload_progress_port` whenever the whole percent changes, so an upload posts at most 101
// events however many chunks it has.
//
//   UploadProgress progress(content.size());
//   progress.report(0);                     // before the first chunk
//   ... after each chunk: progress.report(end_offset);
//   progress.report(content.size());        // once the device has accepted the end
class UploadProgress {
 public:
  // `total_bytes` 0 counts as 1, so an empty upload still posts its one event (progress 0).
  explicit UploadProgress(std::uint64_t total_bytes)
      : total_(total_bytes == 0 ? 1.0 : static_cast<double>(total_bytes)) {}
  void report(std::uint64_t done) { report_upload_progress(total_, last_percent_, done); }

 private:
  double total_;
  std::int32_t last_percent_ = -1;
};

}  // namespace oskelo
