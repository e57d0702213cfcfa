// Whether a hub-family device is there, on the USB and MIDI seams: shared by the hub link, which
// connects only while one is, and by device discovery. Reads lists and descriptors only.
#pragma once

#include "base/result.h"

namespace oskelo::pirodaxe {

// A hub-family device in runtime mode (vendor 0x33C3, product 0x13xx) is on the USB bus; "e"
// when the device list cannot be had. Reads device descriptors only.
Result<bool> pirodaxe_runtime_present();

// A runtime hub-family device is on USB and some MIDI output port passes is_hub_port_name
// (an unreadable name is tested as "<unknown>"). Fails only as pirodaxe_runtime_present does.
Result<bool> probe_pirodaxe_device();

}  // namespace oskelo::pirodaxe
