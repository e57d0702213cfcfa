// Hub wire format: SysEx envelope, 7-in-8 packing, request/reply/event messages and command ids.
// Pure functions over bytes; no I/O, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "result.h"

namespace oskelo::pirodaxe {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Envelope: F0 7D 'P' 'X' kind <packed message> F7.
inline constexpr std::uint8_t kSysexStart = 0xF0;
inline constexpr std::uint8_t kSysexEnd = 0xF7;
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

// 7-in-8 packing: each group of up to 7 bytes becomes a prefix holding their top bits (bit i for
// byte i) followed by the bytes with bit 7 cleared. n bytes pack to n + ceil(n / 7).
Bytes sysex_pack_7in8(ByteView bytes);

// Inverse of the packing. Data bytes are not masked (a set top bit stays set); a trailing lone
// prefix produces nothing. Never fails.
Bytes sysex_unpack_7in8(ByteView bytes);

// A request frame (kind 0x70). Error "e" for a payload above 65535 bytes.
Result<Bytes> hub_frame_encode(std::uint16_t seq, std::uint16_t command, ByteView payload);

// One complete SysEx message to a reply (kind 0x71 only). Error "e" on any failed check.
Result<HubReply> hub_frame_decode(ByteView message);

// One complete SysEx message to an event (kind 0x72 only); nothing when any check fails.
std::optional<HubEvent> hub_event_message_decode(ByteView message);

// The header every message the hub keeps begins with: F0 7D 'P' 'X', at least 6 bytes long.
bool has_hub_header(ByteView message);

// Reassembles SysEx messages from MIDI input deliveries of any size. A message starts at F0 and
// ends at F7; bytes outside a message are ignored. Real-time bytes (F8 to FF) may interleave
// with a SysEx message, as MIDI allows (a clock, active sensing): they are dropped rather than
// appended, since appending them would corrupt the message. Only complete messages that carry
// the hub header are handed on. Not thread-safe: the owner serialises deliveries.
class SysexAssembler {
 public:
  template <class OnMessage>
  void feed(ByteView bytes, OnMessage&& on_message) {
    for (std::uint8_t b : bytes) {
      if (b >= 0xF8) continue;
      if (buffer_.empty()) {
        if (b == kSysexStart) buffer_.push_back(b);
        continue;
      }
      buffer_.push_back(b);
      if (b != kSysexEnd) continue;
      if (has_hub_header(buffer_)) on_message(static_cast<const Bytes&>(buffer_));
      buffer_.clear();
    }
  }

 private:
  Bytes buffer_;
};

// CRC-32 as zlib and PNG compute it.
std::uint32_t crc32_of(ByteView bytes);

// Little-endian helpers shared by the payload codecs.
inline void put_u16le(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_u32le(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
inline std::uint16_t get_u16le(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get_u32le(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace oskelo::pirodaxe
