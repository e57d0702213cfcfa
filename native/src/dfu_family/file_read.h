// Reading a file the user chose into memory, with the system's text when it cannot be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>

#include "dfu_family/frame.h"
#include "result.h"

namespace oskelo::dfu_family {

// The file's bytes, at most `limit` of them from its start. Fails with the system's text for
// the failed open or read (for example "No such file or directory").
Result<Bytes> read_file_bytes(const std::filesystem::path& path,
                              std::uintmax_t limit = std::numeric_limits<std::uintmax_t>::max());

}  // namespace oskelo::dfu_family
