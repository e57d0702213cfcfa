// Whether a DFU-family device is there, over MIDI or in USB DFU mode: read by device discovery
// and the version query. None opens a device for longer than the test.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "platform/usb.h"

namespace oskelo {

// The DFU-family kind (0 to 3) of the best-scoring MIDI port, outputs first, then inputs; 4
// when there is none. Never fails.
std::uint8_t list_dfu_family_midi_devices();

// `device` is a DFU-family device in DFU mode: its ids, and a DFU-mode interface in its active
// configuration (a descriptor or configuration that cannot be read counts as no).
bool is_dfu_family_dfu_device(const platform::UsbDevice& device);

// A DFU-family device in DFU mode is on USB (ids and DFU-mode interface); devices whose
// descriptors cannot be read are skipped; nothing is opened. Fails with the USB error when the
// device list cannot be had.
Result<bool> open_dfu_family_dfu_device();

// True when a DFU-family output port and input port are listed, the link opens and the device
// answers its information command within 0.3 s, whatever its status. False in every other case;
// never fails, and opens and sends nothing unless both ports are there.
bool probe_dfu_family_midi();

}  // namespace oskelo
