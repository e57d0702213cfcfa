// Choosing the MIDI ports of a DFU-family device by name: a score per port name, the model it
// names, and the best output and input port.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/midi.h"
#include "base/result.h"

namespace oskelo {

// Model kinds of DFU-family ports: 0 darnok, 1 belsim, 2 fantur, 3 gormel, 4 none (the fifth
// model is never recognised from a port name).
inline constexpr std::uint8_t kDfuFamilyKindNone = 4;

struct DfuFamilyPortScore {
  std::uint64_t score = 0;
  std::uint8_t kind = kDfuFamilyKindNone;
};

// The score and model of one port name. Bluetooth ports and the device's non-link port (the
// skip word) give kind 4; only kinds 0 to 3 make a port a candidate, and the generic words only
// rank candidates.
DfuFamilyPortScore classify_dfu_family_port_name(std::string_view name);

// The best candidate of `ports` for the link: unreadable names, the system's software synth
// and non-candidates skipped; the highest score wins and the first of equal scores.
std::optional<platform::MidiPortInfo> choose_dfu_family_port(
    const std::vector<platform::MidiPortInfo>& ports);

struct DfuFamilyPorts {
  platform::MidiPortInfo output;
  platform::MidiPortInfo input;
};
// The link's output and input ports, each chosen by itself; "e" when a list has no candidate.
Result<DfuFamilyPorts> find_dfu_family_ports(const std::vector<platform::MidiPortInfo>& outputs,
                                             const std::vector<platform::MidiPortInfo>& inputs);

}  // namespace oskelo
