// Presence of a DFU-family device on the MIDI and USB seams.
#include "dfu_family/presence.h"

#include "dfu_family/ports.h"
#include "discovery/matchers.h"
#include "platform/midi.h"
#include "platform/usb.h"

namespace oskelo {

std::uint8_t list_dfu_family_midi_devices() {
  std::uint8_t kind = kDfuFamilyKindNone;
  std::uint64_t best = 0;
  bool found = false;
  const auto consider = [&](const Result<std::vector<platform::MidiPortInfo>>& ports) {
    if (!ports) return;
    for (const platform::MidiPortInfo& p : *ports) {
      if (!p.name) continue;
      const DfuFamilyPortScore s = classify_dfu_family_port_name(*p.name);
      if (s.kind == kDfuFamilyKindNone) continue;
      if (!found || s.score > best) {
        found = true;
        best = s.score;
        kind = s.kind;
      }
    }
  };
  consider(platform::midi().list_outputs());
  consider(platform::midi().list_inputs());
  return kind;
}

Result<bool> open_dfu_family_dfu_device() {
  OSK_TRY(const auto devices, platform::usb().list_devices());
  for (const auto& d : devices) {
    const auto desc = d->device_descriptor();
    if (!desc || !is_dfu_family_dfu_ids(desc->vendor_id, desc->product_id)) continue;
    const auto config = d->active_configuration();
    if (config && has_dfu_mode_interface(*config)) return true;
  }
  return false;
}

bool probe_dfu_family_midi() {
  // The probe opens the DFU-family link and waits for the answer to its information command.
  // That link is not part of this library yet, so no device can answer: false, and nothing is
  // opened or sent.
  return false;
}

}  // namespace oskelo
