// Presence of a DFU-family device on the MIDI and USB seams.
#include "dfu_family/presence.h"

#include "dfu_family/link.h"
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

bool is_dfu_family_dfu_device(const platform::UsbDevice& device) {
  const auto desc = device.device_descriptor();
  if (!desc || !is_dfu_family_dfu_ids(desc->vendor_id, desc->product_id)) return false;
  const auto config = device.active_configuration();
  return config && has_dfu_mode_interface(*config);
}

Result<bool> open_dfu_family_dfu_device() {
  OSK_TRY(const auto devices, platform::usb().list_devices());
  for (const auto& d : devices) {
    if (is_dfu_family_dfu_device(*d)) return true;
  }
  return false;
}

namespace {

bool names_a_model(const Result<std::vector<platform::MidiPortInfo>>& ports) {
  if (!ports) return false;
  for (const platform::MidiPortInfo& p : *ports) {
    if (p.name && classify_dfu_family_port_name(*p.name).kind != kDfuFamilyKindNone) return true;
  }
  return false;
}

}  // namespace

bool probe_dfu_family_midi() {
  if (!names_a_model(platform::midi().list_outputs()) || !names_a_model(platform::midi().list_inputs())) {
    return false;
  }
  auto session = dfu_family::DfuFamilySession::open();
  if (!session) return false;
  // Any answer counts, a refusal included: the device is there and speaks the link.
  return session->link().request(dfu_family::DFU_FAMILY_CMD_INFO, {}, dfu_family::timeouts::kProbeInfo).ok();
}

}  // namespace oskelo
