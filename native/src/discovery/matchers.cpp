// Recognising our devices by text, from the words and keys of the device table: Bluetooth
// ports, hub-family model words, the hub's and the KT730's port words, and the kind keys of the
// two links.
#include "discovery/matchers.h"

#include <array>
#include <string>

#include "base/text.h"
#include "oskelo_device_table.h"

namespace oskelo {
namespace {

bool contains(std::string_view haystack, const std::string& needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Equal byte for byte after folding ASCII A-Z on both sides; no trimming.
bool equals_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The key of some model of `family` (its main key, not an alias).
bool is_key_of(std::string_view key, DeviceFamily family) {
  for (const DeviceModel& m : kDeviceModels) {
    if (m.family == family && equals_ascii_folded(key, m.key)) return true;
  }
  return false;
}

// A port of `family` (by its models' port words, and the hub's generic word), not over Bluetooth.
bool is_port_of(std::string_view name, DeviceFamily family) {
  const std::string lowered = unicode_lower(name);
  bool hit = family == DeviceFamily::hub && contains(lowered, kHubGenericPortWord.plain());
  for (const DeviceModel& m : kDeviceModels) {
    if (hit) break;
    hit = m.family == family && m.port_word.size() > 0 && contains(lowered, m.port_word.plain());
  }
  return hit && !is_bluetooth_port_name(name);
}

}  // namespace

bool is_bluetooth_port_name(std::string_view name) {
  const std::string t = unicode_lower(trim_unicode_white_space(name));
  static constexpr std::array<std::string_view, 3> kMarkers{"-bt", "_bt", "bluetooth"};
  for (std::string_view m : kMarkers) {
    if (t.find(m) != std::string::npos) return true;
  }
  // Whole words only: a word is a maximal run of ASCII letters and digits, so "bt1" or
  // "subtle" hold no marker while "(bt)" or "bt" next to a non-ASCII letter do.
  std::size_t i = 0;
  while (i < t.size()) {
    if (!is_ascii_alnum(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && is_ascii_alnum(t[j])) ++j;
    const std::string_view word(t.data() + i, j - i);
    if (word == "ble" || word == "bt") return true;
    i = j;
  }
  return false;
}

std::uint8_t classify_midi_port_name(std::string_view name) {
  const std::string lowered = unicode_lower(name);
  for (const DeviceKindCode code : kHubNameOrder) {
    for (const ModelWord& w : kDeviceModels[code].name_words) {
      if (w.word.size() == 0) break;
      if (contains(lowered, w.word.plain())) return code;
    }
  }
  return kKindNone;
}

bool is_hub_port_name(std::string_view name) { return is_port_of(name, DeviceFamily::hub); }

bool is_kt730_port_name(std::string_view name) { return is_port_of(name, DeviceFamily::kt730); }

bool is_hub_device_kind(std::string_view key) { return is_key_of(key, DeviceFamily::hub); }

bool is_direct_device_kind(std::string_view key) { return is_key_of(key, DeviceFamily::dfu_family); }

bool is_dfu_family_dfu_ids(std::uint16_t vendor_id, std::uint16_t product_id) {
  for (const DeviceModel& m : kDeviceModels) {
    if (m.family == DeviceFamily::dfu_family && m.dfu_ids.vendor == vendor_id && m.dfu_ids.product == product_id) {
      return true;
    }
  }
  return false;
}

bool is_dfu_family_runtime_ids(std::uint16_t vendor_id, std::uint16_t product_id) {
  for (const UsbId& ids : kDfuFamilyRuntimeIds) {
    if (ids.vendor == vendor_id && ids.product == product_id) return true;
  }
  return false;
}

bool has_dfu_mode_interface(const platform::UsbConfiguration& config) {
  return platform::find_alt_setting(config, 0xFE, 0x01, 0x02) != nullptr;
}

bool is_hub_runtime_ids(std::uint16_t vendor_id, std::uint16_t product_id) {
  return vendor_id == kHubVendorId && (product_id >> 8) == kHubRuntimeProductHigh;
}

bool is_hub_dfu_ids(std::uint16_t vendor_id, std::uint16_t product_id) {
  return vendor_id == kHubVendorId && (product_id >> 8) == kHubDfuProductHigh;
}

}  // namespace oskelo
