// The USB presence test that gates the hub's connection attempts: a hub-family device in its
// normal, MIDI-capable mode is on the bus.
#include "pirodaxe/hub.h"
#include "platform/usb.h"

namespace oskelo::pirodaxe {

namespace {
constexpr std::uint16_t kHubVendorId = 0x33C3;
constexpr std::uint16_t kRuntimeProductHighByte = 0x13;  // product ids 0x1300 to 0x13FF
}  // namespace

Result<bool> hub_runtime_present() {
  auto devices = platform::usb().list_devices();
  if (!devices) return err_e();
  for (const auto& device : *devices) {
    // Only descriptors are read; a device whose descriptor cannot be read is not ours to claim.
    auto d = device->device_descriptor();
    if (d && d->vendor_id == kHubVendorId && (d->product_id >> 8) == kRuntimeProductHighByte) return true;
  }
  return false;
}

}  // namespace oskelo::pirodaxe
