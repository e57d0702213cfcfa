// Firmware progress events.
#include "firmware_progress.h"

#include "ports.h"
#include "replies.h"

namespace oskelo {

// Turns a firmware progress event into a JSON object and hands it to the firmware progress port.
// The conversion runs on the caller's thread, before post_event is entered.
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

}  // namespace oskelo
