// Recognising our devices by text: MIDI port names, USB product strings and device-kind keys.
// All are pure functions of their argument and safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace oskelo
