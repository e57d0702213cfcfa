// Device discovery: which of our devices are connected, over USB and MIDI.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "json.h"

namespace oskelo {

// Device kind codes, in the order the application knows them; 9 means none.
enum DeviceKindCode : std::uint8_t {
  kKindDarnok = 0,
  kKindBelsim = 1,
  kKindFantur = 2,
  kKindGormel = 3,
  kKindHestromid = 4,
  kKindPirodaxe = 5,
  kKindRuveta = 6,
  kKindTolbarVenna = 7,
  kKindKt730 = 8,
  kKindNone = 9,
};

// The kind key of a code ("darnok" ... "kt730"); empty for 9 and above.
std::string_view device_kind_key(std::uint8_t code);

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
