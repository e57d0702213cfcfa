// Firmware and upload progress events.
#include "progress_events.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ports.h"
#include "replies.h"

namespace oskelo {

Json to_json(const FirmwareProgressEvent& e) {
  Json out = Json::object();
  json_put_str(out, "phase", e.phase);
  out["progress"] = json_number_or_null(static_cast<double>(e.progress));
  json_put_u64(out, "bytes_transferred", e.bytes_transferred);
  json_put_u64(out, "total_bytes", e.total_bytes);
  json_put_str(out, "message", e.message);
  json_put_opt_str(out, "firmware_version", e.firmware_version);
  return out;
}

void post_firmware_progress(const FirmwareProgressEvent& event) {
  post_event(firmware_progress_port, to_json(event));
}

// The caller keeps last_percent between calls. An event goes out only when the whole percent
// changes: with a total of 1000, 123 and then 129 bytes both give 12, so the second is silent.
void report_upload_progress(double total, std::int32_t& last_percent, std::uint64_t done) {
  double fraction = static_cast<double>(done) / total;
  // 0 of 0 is NaN, which clamp would pass through, so it is replaced first. A positive count over
  // 0 is infinite and clamps to 1.
  if (std::isnan(fraction)) fraction = 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // The fraction is within 0..1 here, so the percent fits whatever `total` was.
  const auto percent = static_cast<std::int32_t>(std::floor(100.0 * fraction));
  if (percent == last_percent) return;
  last_percent = percent;
  post_event(upload_progress_port, Json{{"phase", "Uploading"}, {"progress", fraction}});
}

}  // namespace oskelo
