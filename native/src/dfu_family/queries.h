// The DFU-family device queries other parts of the library call: what its slot table looks like
// and which runtime firmware it runs (whether a device is there, and which model's ports are
// listed, are in presence.h). Each runs on the calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "dfu_family/link.h"
#include "dfu_family/slot_lists.h"

namespace oskelo::dfu_family {

// Command 1 on the caller's link (1.5 s): slot count, slot size and active AMP slot. The link's
// error as it came; "e" for a non-zero status (refused) or a reply shorter than 20 bytes
// (bad_reply).
Result<DfuFamilyInfo> query_dfu_family_info(DfuFamilyLink& link);

// The runtime firmware's version text (command 7, 0.8 s) exactly as the device sent it, on a
// session of its own: "e" for a non-zero status, a text of 0 or more than 32 bytes, or one that is
// not UTF-8; the session's error when there is no device.
Result<std::string> query_dfu_family_runtime_version();

}  // namespace oskelo::dfu_family
