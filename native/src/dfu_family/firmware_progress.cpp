// The firmware progress event's JSON form.
#include "dfu_family/firmware_progress.h"

#include <cmath>

namespace oskelo::dfu_family {

Json to_json(const FirmwareProgressEvent& e) {
  Json obj = Json::object();
  obj["phase"] = e.phase;
  // A 32-bit value printed as the double it widens to; a value that is not finite is null.
  obj["progress"] = std::isfinite(e.progress) ? Json(static_cast<double>(e.progress)) : Json(nullptr);
  obj["bytes_transferred"] = e.bytes_transferred;
  obj["total_bytes"] = e.total_bytes;
  obj["message"] = e.message;
  obj["firmware_version"] = e.firmware_version ? Json(*e.firmware_version) : Json(nullptr);
  return obj;
}

}  // namespace oskelo::dfu_family
