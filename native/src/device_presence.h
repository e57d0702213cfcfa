// Presence tests and probes of the device families, on the USB and MIDI seams. None opens a
// device for longer than the test.
#pragma once

#include <cstdint>

#include "platform/usb.h"
#include "result.h"

namespace oskelo {

// USB identities of the families.
inline constexpr std::uint16_t kHubVendorId = 0x33C3;
inline constexpr std::uint8_t kHubRuntimeProductHigh = 0x13;
inline constexpr std::uint8_t kHubDfuProductHigh = 0x66;

// A DFU-family device in DFU mode by its ids (the interface is tested separately).
bool is_dfu_family_dfu_ids(std::uint16_t vendor_id, std::uint16_t product_id);
// The configuration has an alternate setting of class 0xFE, subclass 0x01, protocol 0x02.
bool has_dfu_mode_interface(const platform::UsbConfiguration& config);

// A hub-family device in runtime mode (vendor 0x33C3, product 0x13xx) is on the USB bus; "e"
// when the device list cannot be had. Reads device descriptors only.
Result<bool> pirodaxe_runtime_present();

// A runtime hub-family device is on USB and some MIDI output port passes is_hub_port_name
// (an unreadable name is tested as "<unknown>"). Fails only as pirodaxe_runtime_present does.
Result<bool> probe_pirodaxe_device();

// A DFU-family device in DFU mode is on USB (ids and DFU-mode interface); devices whose
// descriptors cannot be read are skipped; nothing is opened. Fails with the USB error when the
// device list cannot be had.
Result<bool> open_dfu_family_dfu_device();

}  // namespace oskelo
