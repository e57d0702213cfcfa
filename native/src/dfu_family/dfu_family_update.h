// The firmware update of the DFU-family models (operations 13 and 17 for every kind the hub does
// not serve): find the device in DFU mode, or in runtime mode and switch it over its SysEx link;
// read the signed image or Intel HEX file; write it with FDU1 where the loader offers its bulk
// endpoints, else (or when that fails) with DFU 1.1; and wait for the device to restart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "dfu_family/firmware_progress.h"
#include "dfu_family/version_records.h"

namespace oskelo::dfu_family {

// Sends a device in runtime mode to its boot loader (command 6 of the SysEx link, no reply).
Status switch_dfu_family_to_dfu_mode();

// The whole update. `bus` and `address` prefer one device when several are connected. A signed
// file needs the configured signing key, which is checked before any device is touched.
Result<FirmwareUpdateOutcome> dfu_family_update(const std::string& path, std::optional<std::uint8_t> bus,
                                                std::optional<std::uint8_t> address,
                                                const FirmwareProgressSink& progress);

}  // namespace oskelo::dfu_family
