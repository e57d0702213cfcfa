// Hub wire format: SysEx envelope, request/reply/event messages and command ids.
// Pure functions over bytes; no I/O, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/result.h"

namespace oskelo::pirodaxe {

// Envelope: F0 7D 'P' 'X' kind <packed message 7-in-8> F7.
inline constexpr std::uint8_t kHubManufacturer = 0x7D;
inline constexpr std::uint8_t kHubKindRequest = 0x70;
inline constexpr std::uint8_t kHubKindReply = 0x71;
inline constexpr std::uint8_t kHubKindEvent = 0x72;
inline constexpr std::uint8_t kHubMessageVersion = 2;
inline constexpr std::size_t kHubMaxPayload = 0xFFFF;

// Hub command ids.
enum HubCommand : std::uint16_t {
  HUB_CMD_THEME_STATUS = 0x20,
  HUB_CMD_THEME_BEGIN = 0x21,
  HUB_CMD_THEME_DATA = 0x22,
  HUB_CMD_THEME_COMMIT = 0x23,
  HUB_CMD_THEME_ABORT = 0x24,
  HUB_CMD_AMP_SLOT_LIST = 0x30,
  HUB_CMD_AMP_WRITE_BEGIN = 0x31,
  HUB_CMD_AMP_WRITE_DATA = 0x32,
  HUB_CMD_AMP_WRITE_END = 0x33,
  HUB_CMD_AMP_WRITE_ABORT = 0x34,
  HUB_CMD_AMP_SLOT_NAME = 0x35,
  HUB_CMD_AMP_SLOT_INFO = 0x36,
  HUB_CMD_AMP_SLOT_SELECT = 0x37,
  HUB_CMD_AMP_SLOT_READ = 0x39,
  HUB_CMD_PRESET_NAMES = 0x40,
  HUB_CMD_PRESET_READ = 0x41,
  HUB_CMD_PRESET_APPLY_BEGIN = 0x42,
  HUB_CMD_PRESET_APPLY_DATA = 0x43,
  HUB_CMD_PRESET_APPLY_END = 0x44,
  HUB_CMD_PRESET_APPLY_ABORT = 0x45,
  HUB_CMD_PRESET_SAVE = 0x46,
  HUB_CMD_IR_SLOT_LIST = 0x50,
  HUB_CMD_IR_WRITE_BEGIN = 0x51,
  HUB_CMD_IR_WRITE_DATA = 0x52,
  HUB_CMD_IR_WRITE_END = 0x53,
  HUB_CMD_IR_WRITE_ABORT = 0x54,
  HUB_CMD_IR_SLOT_NAME = 0x55,
  HUB_CMD_IR_SLOT_INFO = 0x56,
  HUB_CMD_IR_SLOT_SELECT = 0x57,
  HUB_CMD_IR_SLOT_READ = 0x59,
  HUB_CMD_RUNTIME_SNAPSHOT = 0x63,
  HUB_CMD_WIRELESS_ENABLED = 0x64,
  HUB_CMD_SETTINGS_GET = 0x65,
  HUB_CMD_SETTINGS_SET = 0x66,
  HUB_CMD_HEARTBEAT = 0x68,
  HUB_CMD_DRUM = 0x81,
};

// Hub event ids (device to host, unsolicited).
enum HubEventId : std::uint16_t {
  HUB_EVT_ACTIVE_PRESET = 0x60,
  HUB_EVT_EFFECT_ENABLED = 0x61,
  HUB_EVT_PARAM_FINAL = 0x62,
  HUB_EVT_WIRELESS_ENABLED = 0x64,
  HUB_EVT_SETTINGS = 0x67,
  HUB_EVT_PRESET_VOLUME = 0x69,
};

// Reply status values; any other value is a refusal the calling operation handles.
inline constexpr std::uint8_t kHubStatusOk = 0;
inline constexpr std::uint8_t kHubStatusBusy = 6;

struct HubReply {
  std::uint16_t seq = 0;
  std::uint16_t command = 0;
  std::uint8_t status = 0;
  Bytes payload;
};

struct HubEvent {
  std::uint16_t id = 0;
  Bytes payload;
};

// A request frame (kind 0x70). Error "e" for a payload above 65535 bytes.
Result<Bytes> hub_frame_encode(std::uint16_t seq, std::uint16_t command, ByteView payload);

// One complete SysEx message to a reply (kind 0x71 only). Error "e" on any failed check.
Result<HubReply> hub_frame_decode(ByteView message);

// One complete SysEx message to an event (kind 0x72 only); nothing when any check fails.
std::optional<HubEvent> hub_event_message_decode(ByteView message);

// The header every message the hub keeps begins with: F0 7D 'P' 'X', at least 6 bytes long.
// The hub's SysEx assembler keeps only such messages.
bool has_hub_header(ByteView message);

}  // namespace oskelo::pirodaxe
