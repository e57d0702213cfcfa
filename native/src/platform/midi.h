// The MIDI seam: port lists with names, inputs with a byte callback, outputs that write whole
// messages (SysEx included). Protocol code uses only this interface, never a MIDI API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace oskelo::platform {

// One entry of a port list. `name` is absent when the system could not tell the port's name.
struct MidiPortInfo {
  std::size_t index = 0;
  std::optional<std::string> name;
};

// Called on a system MIDI thread with the bytes of one delivery: usually one whole message, but
// a long SysEx message may arrive split over several deliveries, and real-time bytes (0xF8 to
// 0xFF) may arrive between or inside them. Consumers reassemble; the seam does not.
using MidiInputCallback = std::function<void(std::span<const std::uint8_t> bytes)>;

// An open input. Destroying it closes the port; once the destructor returns, the callback is
// not running and will not be called again.
class MidiInput {
 public:
  virtual ~MidiInput() = default;
};

// An open output. Destroying it closes the port.
class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // Writes one complete message (a SysEx message from 0xF0 to 0xF7, or a short message).
  virtual Status send(std::span<const std::uint8_t> message) = 0;
};

class Midi {
 public:
  virtual ~Midi() = default;

  // The ports as the system lists them now. A system without MIDI gives an empty list.
  virtual Result<std::vector<MidiPortInfo>> list_inputs() = 0;
  virtual Result<std::vector<MidiPortInfo>> list_outputs() = 0;

  // Opens the port at `port.index`. Port indexes shift when devices come and go, so the backend
  // refuses the open when the port now at that index no longer has `port.name`. An input port
  // is open at most once in the process: a second open fails until the first input is destroyed
  // (where the system says so, a port another program holds fails to open too).
  virtual Result<std::unique_ptr<MidiInput>> open_input(const MidiPortInfo& port,
                                                        MidiInputCallback callback) = 0;
  virtual Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port) = 0;
};

// The process-wide MIDI backend, chosen once at first use (the simulated-device backend when
// OSKELO_DEVSIM names a socket, else the system backend).
Midi& midi();

}  // namespace oskelo::platform
