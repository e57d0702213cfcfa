// Device discovery (the USB and MIDI scans arrive with the platform seams).
#include "discovery.h"

#include <array>

namespace oskelo {

std::string_view device_kind_key(std::uint8_t code) {
  static constexpr std::array<std::string_view, 9> kKeys{
      "darnok", "belsim", "fantur", "gormel", "hestromid", "pirodaxe", "ruveta", "tolbarvenna", "kt730"};
  return code < kKeys.size() ? kKeys[code] : std::string_view{};
}

std::vector<DeviceRecord> enumerate_devices() { return {}; }

Json write_device_list(const std::vector<DeviceRecord>& devices) {
  Json list = Json::array();
  for (const DeviceRecord& d : devices) {
    list.push_back(Json{{"dfu", d.dfu}, {"kind", std::string(device_kind_key(d.kind))}, {"midi", d.midi}});
  }
  return list;
}

DfuFamilyPresence probe_dfu_family_device() { return {}; }

}  // namespace oskelo
