// Choosing between the hub link and the DFU-family link for the operations served by both.
#pragma once

#include "boundary/args.h"

namespace oskelo {

// True for the hub path. A "k" naming a hub kind or a DFU-family kind decides; otherwise the
// device list does (hub path when a hub-family device is listed over MIDI or in DFU mode).
bool use_hub_path(const OpArgs& args);

}  // namespace oskelo
