// Whole files read into memory, for the operations that take a file path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace oskelo {

// The file's bytes. A failure carries the system's text for it (for example "No such file or
// directory"); a file larger than `max_bytes` fails with `too_large` before anything is read.
Result<std::vector<std::uint8_t>> read_file(const std::string& path, std::uint64_t max_bytes, const Error& too_large);

}  // namespace oskelo
