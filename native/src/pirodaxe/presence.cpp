// Presence of a hub-family device on the USB and MIDI seams.
#include "pirodaxe/presence.h"

#include "discovery/matchers.h"
#include "platform/midi.h"
#include "platform/usb.h"

namespace oskelo::pirodaxe {

Result<bool> pirodaxe_runtime_present() {
  auto devices = platform::usb().list_devices();
  if (!devices) return err_e();
  for (const auto& d : *devices) {
    const auto desc = d->device_descriptor();
    if (desc && is_hub_runtime_ids(desc->vendor_id, desc->product_id)) return true;
  }
  return false;
}

Result<bool> probe_pirodaxe_device() {
  OSK_TRY(const bool present, pirodaxe_runtime_present());
  if (!present) return false;
  const auto outputs = platform::midi().list_outputs();
  if (!outputs) return false;
  for (const platform::MidiPortInfo& p : *outputs) {
    if (is_hub_port_name(p.name.value_or("<unknown>"))) return true;
  }
  return false;
}

}  // namespace oskelo::pirodaxe
