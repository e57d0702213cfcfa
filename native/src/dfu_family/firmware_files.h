// What every firmware road needs of a file before it looks inside: its extension by the rules
// the updates compare, and its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace oskelo::dfu_family {

// The text after the last "." of the path's file name, with ASCII capitals made small. None for
// a name without a dot, a name whose only dot is its first character, "." and "..", and an
// extension that is not valid UTF-8. "image." has the empty extension.
std::optional<std::string> firmware_file_extension(std::string_view path);

// The extensions of signed image files ("fmu", "oum") and of Intel HEX files ("hex").
bool is_signed_image_extension(const std::optional<std::string>& extension);
bool is_intel_hex_extension(const std::optional<std::string>& extension);

// The whole file; any failure to open or read it is "e".
Result<std::vector<std::uint8_t>> read_firmware_file(const std::string& path);

}  // namespace oskelo::dfu_family
