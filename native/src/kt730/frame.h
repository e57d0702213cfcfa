// The KT730's SysEx request and reply frames: command codes, the encoder, the decoder with its
// checksum rule, the reassembly of replies from MIDI deliveries, sequence numbers and the
// time-out text. Pure functions over bytes; the link (link.h) does the I/O.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "sysex/assembler.h"

namespace oskelo::kt730 {

// F0 7D 'K' 'T' 01 command seq payload... checksum F7.
using sysex::kSysexEnd;
using sysex::kSysexStart;
inline constexpr std::uint8_t kManufacturer = 0x7D;
inline constexpr std::uint8_t kProtocol = 0x01;
inline constexpr std::size_t kRequestOverhead = 9;  // a request with an empty payload
inline constexpr std::size_t kMinReplyLength = 10;  // a reply with status and no data

enum Kt730Command : std::uint8_t {
  KT730_CMD_IDENTIFY = 0x01,
  KT730_CMD_GET_INFO = 0x02,
  KT730_CMD_GET_STATE = 0x03,
  KT730_CMD_PRESET_GET = 0x10,
  KT730_CMD_PRESET_SET = 0x11,
  KT730_CMD_PRESET_SAVE = 0x12,
  KT730_CMD_PRESET_LOAD = 0x13,
  KT730_CMD_LABEL_GET = 0x14,
  KT730_CMD_LABEL_SET = 0x15,
  KT730_CMD_FACTORY_RESET = 0x16,
  KT730_CMD_ENCODER_GET = 0x20,
  KT730_CMD_ENCODER_SET = 0x21,
  KT730_CMD_CONTROL_GET = 0x22,
  KT730_CMD_CONTROL_SET = 0x23,
  KT730_CMD_PEDAL_GET = 0x24,
  KT730_CMD_PEDAL_SET = 0x25,
  KT730_CMD_INJECT = 0x30,
  KT730_CMD_ACTION_LABEL_GET = 0x34,
  KT730_CMD_ACTION_LABEL_SET = 0x35,
  KT730_CMD_SYSEX_TEMPLATE_GET = 0x36,
  KT730_CMD_SYSEX_TEMPLATE_SET = 0x37,
  KT730_CMD_CUSTOM_TEMPLATE_GET = 0x38,
  KT730_CMD_CUSTOM_TEMPLATE_SET = 0x39,
  KT730_CMD_EDIT_ON = 0x40,
  KT730_CMD_EDIT_OFF = 0x41,
  KT730_CMD_DETACH = 0x7E,
  KT730_CMD_RESET = 0x7F,
};

// The diagnostic commands that operation 90 may send bare: 0x26 to 0x2C and 0x31 to 0x33.
bool is_raw_command(std::uint8_t command);

// A decoded reply. Every field is already masked to seven bits.
struct Kt730Reply {
  std::uint8_t cmd = 0;
  std::uint8_t seq = 0;
  std::uint8_t status = 0;  // 0: success; the caller of the link judges it
  Bytes data;
};

// (0 - sum) & 0x7F over `bytes`: the value that makes the bytes and it add up to a multiple
// of 128.
std::uint8_t kt730_checksum(ByteView bytes);

// The request frame; the command, the sequence number and every payload byte go out with bit 7
// cleared.
Bytes kt730_sysex_encode(std::uint8_t command, std::uint8_t seq, ByteView payload);

// One complete message as a reply, or "e" when it is not one: too short, wrong header or end,
// or a checksum byte (bit 7 included) that does not match.
Result<Kt730Reply> kt730_sysex_decode(ByteView message);

// A complete message worth handing to the link: at least five bytes, the KT730 header, the end
// byte.
bool has_kt730_header(ByteView message);

// Takes the next sequence number from `counter`: 1, 2, ..., 127, 1, ...; never 0.
std::uint8_t kt730_next_seq(std::atomic<std::uint32_t>& counter);

// "Timed out waiting for KT730 response (cmd=0x10, seq=0x2A)".
std::string kt730_timeout_text(std::uint8_t command, std::uint8_t seq);

}  // namespace oskelo::kt730
