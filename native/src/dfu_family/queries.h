// The DFU-family device queries other parts of the library call: is a device answering over
// MIDI, which model's ports are there, what its slot table looks like and which runtime
// firmware it runs. Each runs on the calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "dfu_family/link.h"
#include "dfu_family/slot_lists.h"
#include "result.h"

namespace oskelo::dfu_family {

// Command 1 on the caller's link (1.5 s): slot count, slot size and active AMP slot. The link's
// error as it came; "e" for a non-zero status or a reply shorter than 20 bytes.
Result<DfuFamilyInfo> query_dfu_family_info(DfuFamilyLink& link);

// True when a DFU-family output port and input port are listed, the link opens and the device
// answers command 1 within 0.3 s, whatever its status. False in every other case; never fails,
// and sends nothing when the ports are not both there.
bool probe_dfu_family_midi();

// The model kind of the best-scoring DFU-family port, outputs first, then inputs: 0 darnok,
// 1 belsim, 2 fantur, 3 gormel, 4 none. Reads port names only: nothing is opened or sent.
std::uint8_t list_dfu_family_midi_devices();

// The runtime firmware's version text (command 7, 0.8 s) exactly as the device sent it: "e"
// for a non-zero status, a text of 0 or more than 32 bytes, or one that is not UTF-8; the link's
// open error when there is no link.
Result<std::string> query_dfu_family_runtime_version();

}  // namespace oskelo::dfu_family
