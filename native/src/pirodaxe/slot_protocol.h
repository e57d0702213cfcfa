// AMP and IR slots on the hub: the two slot families' commands, the list, info and read reply
// layouts, the slot-addressed write word and slot names. Pure functions over bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pirodaxe/hub_protocol.h"
#include "boundary/slot_records.h"

namespace oskelo::pirodaxe {

using Rgb = std::array<std::uint8_t, 3>;

// Every slot command addresses its slot with one byte, and the write commands pack the slot into
// the top 8 bits of a 32-bit word whose low 24 bits carry a length or an offset.
inline constexpr std::uint32_t kMaxSlotIndex = 255;
inline constexpr std::uint32_t kMaxListEntries = kMaxSlotIndex + 1;
inline constexpr std::uint64_t kSlotContentLimit = std::uint64_t{1} << 24;  // content must be below
inline constexpr std::size_t kSlotChunk = 64;              // bytes per write command
inline constexpr std::uint8_t kSlotReadChunk = 200;        // bytes asked for per read command
inline constexpr std::uint32_t kSlotReadableMax = 0xFFFF;  // read offsets and totals are 16-bit
inline constexpr std::size_t kSlotNameBytes = 15;          // what the name command carries

// The commands, colour and fallback geometry of one slot family. The list and info replies, the
// read and the write sequence are laid out alike for both.
struct SlotFamily {
  std::uint8_t list;
  std::uint8_t info;
  std::uint8_t select;
  std::uint8_t read;
  std::uint8_t write_begin;
  std::uint8_t write_data;
  std::uint8_t write_end;
  std::uint8_t write_abort;
  std::uint8_t name;
  Rgb default_color;              // an unused slot, or one whose colour bytes are FF FF FF
  std::uint32_t fallback_count;   // what a list answers when the device does not
  std::uint32_t fallback_size;
  std::chrono::milliseconds list_timeout;  // the IR list takes the device longer to gather
};

inline constexpr SlotFamily kAmpSlots{HUB_CMD_AMP_SLOT_LIST,   HUB_CMD_AMP_SLOT_INFO,   HUB_CMD_AMP_SLOT_SELECT,
                                      HUB_CMD_AMP_SLOT_READ,   HUB_CMD_AMP_WRITE_BEGIN, HUB_CMD_AMP_WRITE_DATA,
                                      HUB_CMD_AMP_WRITE_END,   HUB_CMD_AMP_WRITE_ABORT, HUB_CMD_AMP_SLOT_NAME,
                                      {26, 26, 0},             38,                      16384,
                                      std::chrono::milliseconds(400)};
inline constexpr SlotFamily kIrSlots{HUB_CMD_IR_SLOT_LIST,   HUB_CMD_IR_SLOT_INFO,   HUB_CMD_IR_SLOT_SELECT,
                                     HUB_CMD_IR_SLOT_READ,   HUB_CMD_IR_WRITE_BEGIN, HUB_CMD_IR_WRITE_DATA,
                                     HUB_CMD_IR_WRITE_END,   HUB_CMD_IR_WRITE_ABORT, HUB_CMD_IR_SLOT_NAME,
                                     {26, 0, 26},            30,                     4096,
                                     std::chrono::milliseconds(1200)};

// A slot list reply: at least 20 bytes; count at 8, slot size at 12, active slot at 16
// (0xFFFF: none). The other bytes are not read.
struct SlotListReply {
  std::uint32_t count = 0;
  std::uint32_t size = 0;
  std::optional<std::uint32_t> active;
};
std::optional<SlotListReply> parse_slot_list_reply(ByteView payload);

// A slot info reply: at least 30 bytes, byte 0 echoing the slot asked for.
//   1 used, 2 (not read), 3..6 length, 7..10 CRC-32, 11..13 colour, 14..29 name (zero-padded).
struct SlotInfo {
  std::uint32_t index = 0;
  bool used = false;
  std::uint32_t length = 0;  // as reported, also for an unused slot
  std::uint32_t crc32 = 0;
  Rgb color{};
  std::string name;
};
std::optional<SlotInfo> parse_slot_info_reply(ByteView payload, std::uint32_t slot, Rgb default_color);

// "Slot 1" for slot 0, and so on: the name of a slot that has none of its own.
std::string plain_slot_name(std::uint32_t slot);

// List entries. An unused slot is listed with length (taps) and CRC-32 0.
AmpSlotEntry amp_slot_entry(const SlotInfo& info, bool active);
IrSlotEntry ir_slot_entry(const SlotInfo& info, bool active);

// Whether the lists ask each slot for its info: off for the value "0", "no", "off" or "false"
// (trimmed, any case); on for every other value and when the variable is absent.
bool slot_info_queries_on(const char* px_slot_info);

// The begin, data and end word: slot in the top 8 bits, `value` (length or offset) below.
// Callers keep slot <= 255 and value < 2^24.
std::uint32_t slot_word(std::uint8_t slot, std::uint32_t value);

// [slot][offset, 16-bit][count].
Bytes slot_read_request(std::uint8_t slot, std::uint16_t offset, std::uint8_t count);

// The data bytes of a read reply [slot][offset][total][data...], or nothing when the reply is
// too short or does not echo the slot, the offset and the content length.
std::optional<ByteView> slot_read_data(ByteView reply, std::uint8_t slot, std::uint16_t offset,
                                       std::uint32_t length);

// The name bytes the name command carries: the name trimmed of white space, cut to 15 bytes.
std::string slot_name_bytes(std::string_view name);

// What the device reports after those bytes were stored: them decoded (ill-formed sequences
// replaced, as a byte cut may split a character) and trimmed again.
std::string expected_slot_name(std::string_view name);

}  // namespace oskelo::pirodaxe
