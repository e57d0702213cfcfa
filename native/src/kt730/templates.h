// SysEx and custom templates: byte strings of up to 128 bytes that a control can send in place
// of a plain message, read and written in chunks. SysEx bodies travel one seven-bit byte per
// body byte; custom bodies, whose bytes are full eight-bit values, as two nibbles each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "kt730/frame.h"
#include "kt730/request.h"

namespace oskelo::kt730 {

struct TemplateKind {
  std::uint8_t read_command;
  std::uint8_t write_command;
  std::size_t chunk;  // body bytes per write request
  bool custom;        // nibble encoding
};
inline constexpr TemplateKind kSysexTemplate{KT730_CMD_SYSEX_TEMPLATE_GET, KT730_CMD_SYSEX_TEMPLATE_SET, 16,
                                             false};
inline constexpr TemplateKind kCustomTemplate{KT730_CMD_CUSTOM_TEMPLATE_GET, KT730_CMD_CUSTOM_TEMPLATE_SET, 8,
                                              true};

inline constexpr std::size_t kTemplateMaxBody = 128;
// The value index that marks no position of the body.
inline constexpr std::uint8_t kNoValueIndex = 127;

// The read request for the chunk at `offset`.
Bytes template_read_payload(std::uint8_t preset, std::uint8_t slot, std::size_t offset);

// One chunk of a read reply, checked against the request it answers.
struct TemplateChunk {
  std::size_t total = 0;  // the whole body's length
  std::uint8_t value_index = 0;
  Bytes body;  // the chunk's body bytes, decoded
};
Result<TemplateChunk> parse_template_chunk(ByteView d, std::uint8_t preset, std::uint8_t slot,
                                           std::size_t offset, bool custom);

// The write requests for `body`, in order. A body above 128 bytes or a value index that is
// neither 127 nor a position of the body is "e".
Result<std::vector<Bytes>> template_write_payloads(std::uint8_t preset, std::uint8_t slot, ByteView body,
                                                   std::uint8_t value_index, const TemplateKind& kind);

// Operations 91 and 93: the whole body, chunk by chunk: {"body", "preset", "slot", "valueIndex"}.
Result<Json> kt730_get_template(const Requester& request, const TemplateKind& kind, std::uint8_t preset,
                                std::uint8_t slot);

// Operations 92 and 94: every chunk in turn (nothing already written is undone when a later one
// fails), then the template read back.
Result<Json> kt730_set_template(const Requester& request, const TemplateKind& kind, std::uint8_t preset,
                                std::uint8_t slot, ByteView body, std::uint8_t value_index);

}  // namespace oskelo::kt730
