// Preset records: the JSON form, normalisation and the device's tagged payload encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "pirodaxe/hub_protocol.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

inline constexpr std::size_t kPresetPositions = 8;
inline constexpr std::size_t kPresetPayloadMax = 1024;
inline constexpr std::size_t kPresetSlotCount = 64;

enum PresetTag : std::uint8_t {
  PRESET_TAG_VERSION = 0x01,
  PRESET_TAG_NAME = 0x02,
  PRESET_TAG_CHAIN_ORDER = 0x03,
  PRESET_TAG_SLOT = 0x10,
  PRESET_TAG_AMP_SLOT = 0x20,
  PRESET_TAG_IR_SLOT = 0x21,
  PRESET_TAG_VOLUME = 0x22,
};

struct PresetSlot {
  std::uint8_t effectId = 0;  // 0 = empty position
  std::uint8_t variant = 0;
  bool enabled = false;
  std::vector<float> params;

  bool operator==(const PresetSlot&) const = default;
};

struct PresetData {
  std::uint16_t version = 5;
  std::string name;  // UTF-8
  std::vector<std::uint8_t> chainOrder;
  std::vector<PresetSlot> slots;
  std::uint8_t ampSlot = 255;  // 255 = none
  std::uint8_t irSlot = 255;
  std::uint8_t presetVolume = 100;

  bool operator==(const PresetData&) const = default;
};

struct PresetNameEntry {
  std::uint8_t slot = 0;
  std::string name;
  bool valid = false;
};

struct PresetNames {
  std::vector<PresetNameEntry> names;  // ascending slot, one entry per slot
  std::optional<std::uint8_t> activeSlot;
};

// Reads the JSON form (object by keys or array in field order). The error message is the first
// problem met, worded as "missing field `name`", "invalid type: string \"x\", expected u8", ...
Result<PresetData> preset_data_from_json(const Json& value);
Result<PresetSlot> preset_slot_from_json(const Json& value);

// A complete eight-position chain: permutation repaired, slots padded or cut to eight, empty
// positions replaced by their defaults, volume at most 100. Total.
PresetData normalize_preset(PresetData preset);

// Appends [tag][len][value]. Error "e" (payload unchanged) when the value is 256 bytes or longer
// or the payload would grow beyond 1024 bytes.
Status tlv_append(std::uint8_t tag, ByteView value, Bytes& payload);

// Payload of a normalised record; error "e" when an item does not fit.
Result<Bytes> encode_preset_payload(const PresetData& preset);

// Total: malformed items are skipped; the result is not yet normalised.
PresetData decode_preset_payload(ByteView payload);

// The "data" objects of readPreset and getPresetNames.
Json preset_to_json(const PresetData& preset);
Json preset_names_to_json(const PresetNames& names);

// Latin-1 bytes (one code point per byte) up to the first zero byte, trailing U+0020 removed,
// as UTF-8. The device's names travel in this form.
std::string device_name_to_utf8(ByteView bytes);

}  // namespace oskelo::pirodaxe
