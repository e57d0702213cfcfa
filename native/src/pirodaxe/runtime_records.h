// Runtime snapshot layouts and device events as records and JSON: pure decoding, no posting.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/json.h"
#include "pirodaxe/hub_protocol.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

inline constexpr std::size_t kSnapshotMaxValues = 24;

struct RuntimeEffect {
  bool enabled = false;
  std::uint8_t variant = 0;
  std::vector<float> params;
};

struct RuntimeSnapshot {
  std::uint8_t version = 0;  // 0 for the one-byte header
  std::uint8_t activeSlot = 0;
  std::uint8_t presetVolume = 100;
  std::vector<RuntimeEffect> slots;  // chain order, at most 8
};

// Which of the three header layouts a snapshot payload uses.
struct SnapshotHeader {
  std::uint8_t version = 0;
  std::uint8_t activeSlot = 0;
  std::uint8_t presetVolume = 100;
  std::size_t records_at = 0;  // offset of the first effect record
};

// Whether eight well-formed records (enabled 0/1, at most 24 values, all bytes present) follow
// `start`, and where that walk stopped.
struct RecordsFit {
  bool fits = false;
  std::size_t end = 0;
};
RecordsFit effect_records_fit(ByteView payload, std::size_t start);

// The header form of a snapshot payload; error "e" for fewer than 2 bytes.
Result<SnapshotHeader> parse_effect_records(ByteView payload);

// The snapshot record, presetVolume not clamped. Error "e" as parse_effect_records.
Result<RuntimeSnapshot> decode_runtime_snapshot(ByteView payload);

Json runtime_snapshot_to_json(const RuntimeSnapshot& snapshot);

// The RuntimeEvent text for a device event; nothing for ids the application does not follow
// or for a payload shorter than the event's layout.
std::optional<Json> runtime_event_json(std::uint16_t id, ByteView payload);

// The events that replay a snapshot (activePreset, presetVolume from version 2, then per
// position effectVariant, effectEnabled and one paramFinal per value). Error "e" as
// parse_effect_records.
Result<std::vector<Json>> snapshot_replay_events(ByteView payload);

}  // namespace oskelo::pirodaxe
