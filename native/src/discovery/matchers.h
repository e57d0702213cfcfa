// Recognising our devices by the device table: MIDI port names, USB product strings, device-kind
// keys and USB identities. All are pure functions of their arguments and safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/usb.h"

namespace oskelo {

// The port is a Bluetooth MIDI port ("-bt", "_bt", "bluetooth", or a whole word "ble" or "bt").
bool is_bluetooth_port_name(std::string_view name);

// The hub-family kind code a port name or product string names: 5 pirodaxe, 6 ruveta,
// 7 tolbarvenna, or 9 when it holds no model word.
std::uint8_t classify_midi_port_name(std::string_view name);

// A MIDI port of the hub device, not over Bluetooth.
bool is_hub_port_name(std::string_view name);

// A MIDI port of the KT730, not over Bluetooth.
bool is_kt730_port_name(std::string_view name);

// The kind key names a kind that the hub link serves (ASCII case folded, nothing trimmed).
bool is_hub_device_kind(std::string_view key);

// The kind key names a model served by the DFU-family link (ASCII case folded, nothing trimmed).
bool is_direct_device_kind(std::string_view key);

// A DFU-family device in DFU mode by its ids (the interface is tested separately).
bool is_dfu_family_dfu_ids(std::uint16_t vendor_id, std::uint16_t product_id);
// A DFU-family device in runtime mode by its ids.
bool is_dfu_family_runtime_ids(std::uint16_t vendor_id, std::uint16_t product_id);
// The configuration has an alternate setting of class 0xFE, subclass 0x01, protocol 0x02.
bool has_dfu_mode_interface(const platform::UsbConfiguration& config);
// A hub-family device in runtime mode (vendor 0x33C3, product 0x13xx) / in DFU mode (0x66xx).
bool is_hub_runtime_ids(std::uint16_t vendor_id, std::uint16_t product_id);
bool is_hub_dfu_ids(std::uint16_t vendor_id, std::uint16_t product_id);

}  // namespace oskelo
