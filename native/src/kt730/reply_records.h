// The JSON objects that the KT730 operations build from a reply's data bytes. Each takes the
// data as the device sent it (seven-bit bytes) and fails with "e" only where the reply is too
// short to mean anything; shorter optional parts read as their defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/json.h"
#include "base/result.h"
#include "kt730/frame.h"

namespace oskelo::kt730 {

// Operation 62: counts, masks, store, firmware text and feature flags. Fewer than 5 bytes: "e".
Result<Json> device_info_to_json(ByteView d);
// Operation 63: six state bytes, each 0 when missing.
Json device_state_to_json(ByteView d);
// Operation 64: fewer than 3 bytes: "e".
Result<Json> preset_status_to_json(ByteView d);
// Operation 65: the preset and its label (the length byte is held to the bytes present).
Json preset_label_to_json(ByteView d);
// Operation 87: preset, action, encoder and the action's label.
Json action_label_to_json(ByteView d);

// Reads of a control's message: the record from `record_at`, the echo keys taken from their
// reply positions (0 when missing), and, when `with_current`, "current" from the byte after the
// record. Fewer than `min_length` data bytes: "e".
struct EchoKey {
  const char* key;
  std::size_t at;
};
Result<Json> control_read_to_json(ByteView d, std::size_t min_length, std::size_t record_at,
                                  std::span<const EchoKey> echoes, bool with_current);

// Operation 85: fewer than 5 bytes: "e".
Result<Json> preset_mode_to_json(ByteView d);

}  // namespace oskelo::kt730
