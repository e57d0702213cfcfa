// The device list and the DFU-family presence probe.
#include "discovery/device_list.h"
#include "boundary/rows.h"

namespace oskelo::rows {

ReplyText get_device_list(const OpArgs&) {
  Json data = Json::object();
  data["devices"] = write_device_list(enumerate_devices());
  return op_reply_ok(data);
}

ReplyText probe_dfu_family_device(const OpArgs&) {
  const DfuFamilyPresence presence = oskelo::probe_dfu_family_device();
  Json data = Json::object();
  data["dfu"] = presence.dfu;
  data["midi"] = presence.midi;
  return op_reply_ok(data);
}

}  // namespace oskelo::rows
