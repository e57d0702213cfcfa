// Device discovery: which of our devices are connected, over USB and MIDI, as the device list
// (operation 16) reports them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "oskelo_device_table.h"

namespace oskelo {

// One listed device.
struct DeviceRecord {
  bool midi = false;  // reachable over MIDI
  bool dfu = false;   // a device of this group is present in USB DFU mode
  std::uint8_t kind = kKindNone;
};

// The connected devices: the DFU-family entry, the hub-family entries, the KT730 entry, in that
// order. Never fails: whatever cannot be read counts as not found.
std::vector<DeviceRecord> enumerate_devices();

// The JSON array of the device list: one {"dfu","kind","midi"} object per record.
Json write_device_list(const std::vector<DeviceRecord>& devices);

// Whether a DFU-family device is reachable over MIDI, and whether one is in USB DFU mode.
struct DfuFamilyPresence {
  bool midi = false;
  bool dfu = false;
};
DfuFamilyPresence probe_dfu_family_device();

}  // namespace oskelo
