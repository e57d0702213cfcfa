// The nine-byte record that tells what MIDI message a KT730 control sends, on its three faces:
// the "fields" argument, the bytes in a request payload and the object a read returns. The
// library checks ranges and masks to seven bits; the values mean something only to the device
// and the application. Also the label check of the label operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "kt730/frame.h"

namespace oskelo::kt730 {

// In wire order: type, channel, data1, min, max, default, behavior, outputs, sysex.
struct AssignmentFields {
  std::array<std::uint8_t, 9> bytes{};
};

inline constexpr std::array<const char*, 9> kAssignmentKeys = {
    "type", "channel", "data1", "min", "max", "default", "behavior", "outputs", "sysex"};

// The record under "fields" of `args`: an object with all nine keys (others ignored) or an
// array of exactly nine, each a JSON integer 0..255. Any failure is "e".
Result<AssignmentFields> assignment_fields_from_json(const Json& args);

// Appends the nine bytes, each & 0x7F.
void append_assignment(Bytes& payload, const AssignmentFields& fields);

// The nine keys from `data[start..start+8]`, as the device sent them; bytes beyond the end of
// `data` read as 0.
Json kt730_control_to_json(ByteView data, std::size_t start);

inline constexpr std::size_t kPresetLabelMax = 8;
inline constexpr std::size_t kActionLabelMax = 10;

// The label's bytes: printable ASCII only, at most `max` of them; else "e".
Result<Bytes> kt730_label_bytes(std::string_view text, std::size_t max);

}  // namespace oskelo::kt730
