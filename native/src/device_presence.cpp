// Presence tests and probes of the device families.
#include "device_presence.h"

#include <array>

#include "dfu_family_ports.h"
#include "matchers.h"
#include "platform/midi.h"

namespace oskelo {

namespace {

struct UsbIds {
  std::uint16_t vendor;
  std::uint16_t product;
};
constexpr std::array<UsbIds, 5> kDfuFamilyDfuIds{{
    {0x2E3C, 0x5751},
    {0x2E3C, 0x5752},
    {0x2E3C, 0x3522},
    {0x2E3C, 0x3526},
    {0x3E3C, 0x3731},
}};

}  // namespace

bool is_dfu_family_dfu_ids(std::uint16_t vendor_id, std::uint16_t product_id) {
  for (const UsbIds& ids : kDfuFamilyDfuIds) {
    if (ids.vendor == vendor_id && ids.product == product_id) return true;
  }
  return false;
}

bool has_dfu_mode_interface(const platform::UsbConfiguration& config) {
  return platform::find_alt_setting(config, 0xFE, 0x01, 0x02) != nullptr;
}

Result<bool> pirodaxe_runtime_present() {
  auto devices = platform::usb().list_devices();
  if (!devices) return err_e();
  for (const auto& d : *devices) {
    const auto desc = d->device_descriptor();
    if (desc && desc->vendor_id == kHubVendorId &&
        (desc->product_id >> 8) == kHubRuntimeProductHigh) {
      return true;
    }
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

}  // namespace oskelo
