// Operation 98: writing a raw image into the KT730's flash through its boot loader, with
// progress events on operation 97's port and the report of what was written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "kt730/flash_image.h"
#include "kt730/request.h"

namespace oskelo::kt730 {

// Checks the file (nothing is sent when it fails), then: detaches the controller into its loader
// (when asked), waits for the loader's disk, starts the flashing loader in RAM from
// `loader_path`, keeps the device's footer, checks the flash size, erases, writes, verifies and
// starts the application (when asked). Runs on the calling thread; every message is the
// failure's own text.
Result<Json> kt730_flash_update(const Requester& request, std::string_view image_path, const FlashOptions& options,
                                const std::optional<std::string>& loader_path);

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace oskelo::kt730
