// The DFU-family link's wire format: one SysEx message per request and per reply, the command
// table with each command's time-out, and the reply a request waits for. Pure functions over
// bytes; no I/O, no state.
//
//   F0 7D 'Q' 'J' <command> <message packed 7-in-8> F7
//
// A request's message is the command's payload. A reply's message, once unpacked, is
// 7F <command> <status> <data...>; status 0 is success, anything else a refusal the caller
// judges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/result.h"
#include "platform/clock.h"

namespace oskelo::dfu_family {

using Duration = platform::Clock::duration;

inline constexpr std::uint8_t kManufacturer = 0x7D;
inline constexpr std::uint8_t kTag0 = 'Q';
inline constexpr std::uint8_t kTag1 = 'J';
inline constexpr std::uint8_t kReplyMarker = 0x7F;
// F0 7D 'Q' 'J' command F7: the frame of an empty message.
inline constexpr std::size_t kMinFrameSize = 6;

// Link commands. Payloads and reply data are little-endian; a slot is one byte.
enum Command : std::uint8_t {
  DFU_FAMILY_CMD_INFO = 1,
  DFU_FAMILY_CMD_AMP_WRITE_BEGIN = 2,
  DFU_FAMILY_CMD_AMP_WRITE_DATA = 3,
  DFU_FAMILY_CMD_AMP_WRITE_END = 4,
  DFU_FAMILY_CMD_ENTER_DFU = 6,  // no reply: the device leaves for its boot loader
  DFU_FAMILY_CMD_RUNTIME_VERSION = 7,
  DFU_FAMILY_CMD_AMP_SLOT_INFO = 16,
  DFU_FAMILY_CMD_AMP_SELECT = 17,
  DFU_FAMILY_CMD_AMP_COLOR = 18,
  DFU_FAMILY_CMD_AMP_RESTORE_1 = 19,
  DFU_FAMILY_CMD_AMP_RESTORE_2 = 20,
  DFU_FAMILY_CMD_IR_INFO = 32,
  DFU_FAMILY_CMD_IR_SLOT_INFO = 33,
  DFU_FAMILY_CMD_IR_SELECT = 34,
  DFU_FAMILY_CMD_IR_WRITE_BEGIN = 35,
  DFU_FAMILY_CMD_IR_WRITE_DATA = 36,
  DFU_FAMILY_CMD_IR_WRITE_END = 37,
  DFU_FAMILY_CMD_IR_WRITE_ABORT = 38,
  DFU_FAMILY_CMD_IR_COLOR = 39,
  DFU_FAMILY_CMD_IR_RESTORE_1 = 40,
  DFU_FAMILY_CMD_IR_RESTORE_2 = 41,
  DFU_FAMILY_CMD_AMP_WRITE_ABORT = 127,
};

// Slot-list replies that end the AMP list early (the entries read so far stand).
inline constexpr std::uint8_t kStatusEndOfList = 3;

// How long each request waits for its reply.
namespace timeouts {
using namespace std::chrono_literals;
inline constexpr Duration kInfo = 1500ms;
inline constexpr Duration kProbeInfo = 300ms;
inline constexpr Duration kRuntimeVersion = 800ms;
inline constexpr Duration kAmpWriteBegin = 2s;
inline constexpr Duration kAmpWriteData = 1s;
inline constexpr Duration kAmpWriteEnd = 2s;
inline constexpr Duration kAbort = 300ms;
inline constexpr Duration kAmpSlotInfo = 500ms;
inline constexpr Duration kSelect = 800ms;
inline constexpr Duration kColor = 500ms;
inline constexpr Duration kRestore1 = 800ms;
inline constexpr Duration kRestore2 = 1500ms;
inline constexpr Duration kIrInfo = 1s;
inline constexpr Duration kIrSlotInfo = 800ms;
inline constexpr Duration kIrWriteBegin = 1500ms;
inline constexpr Duration kIrWriteData = 800ms;
inline constexpr Duration kIrWriteEnd = 1500ms;
}  // namespace timeouts

// One exchange's answer: the device's status and whatever data followed it.
struct DfuFamilyReply {
  std::uint8_t status = 0;
  Bytes data;
};

// The request frame of `command` (0x00..0x7F) with `payload` packed 7-in-8.
Bytes dfu_family_link_frame(std::uint8_t command, ByteView payload);

// Whether a complete SysEx message belongs to this link: at least 5 bytes, F0 7D 'Q' 'J' at
// the start and F7 at the end. Only such messages are queued for a waiting request.
bool has_dfu_family_header(ByteView message);

// Judges one queued message against the request for `command`:
//  - nothing: not this request's reply (another command, another header, too short); the
//    request discards it and waits on;
//  - "e" (a bad reply): this command's frame, but malformed (shorter than 7 bytes, no reply
//    marker, or a message that names another command); the request fails at once;
//  - the reply otherwise.
std::optional<Result<DfuFamilyReply>> match_dfu_family_reply(ByteView message, std::uint8_t command);

}  // namespace oskelo::dfu_family
