// Hub-or-direct routing by kind key, falling back to the device list.
#include "discovery/routing.h"

#include "discovery/device_list.h"
#include "discovery/matchers.h"

namespace oskelo {

bool use_hub_path(const OpArgs& args) {
  const Json* k = arg_find(args, "k");
  if (k != nullptr && k->is_string()) {
    const std::string& key = k->get_ref<const std::string&>();
    if (is_hub_device_kind(key)) return true;
    if (is_direct_device_kind(key)) return false;
  }
  for (const DeviceRecord& d : enumerate_devices()) {
    const DeviceModel* model = device_model(d.kind);
    const bool hub_kind = model != nullptr && model->family == DeviceFamily::hub;
    if (hub_kind && (d.midi || d.dfu)) return true;
  }
  return false;
}

}  // namespace oskelo
