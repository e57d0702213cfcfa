// The flashing loader that the update starts in the KT730's RAM: device code the library does
// not carry, read from the file that the setting OSKELO_KT730_LOADER names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace oskelo::kt730 {

inline constexpr const char* kLoaderSetting = "OSKELO_KT730_LOADER";

// The setting's value, read once per process; none when unset or empty.
const std::optional<std::string>& kt730_loader_path();

// The loader's 23,040 bytes from `path` (none: the setting is missing), or a message that says
// what to configure.
Result<std::vector<std::uint8_t>> read_loader_image(const std::optional<std::string>& path);

// A file read up to a limit: a file that is only ever checked against a size limit is not read
// into memory beyond it.
struct FileBytes {
  std::vector<std::uint8_t> bytes;  // the whole file, or its first limit + 1 bytes
  std::uint64_t length = 0;         // the file's length (for a file that is not a regular one,
                                    // as far as it was read)
};
// A failure is the system's text for it.
Result<FileBytes> read_file_bytes(const std::string& path, std::size_t limit);

}  // namespace oskelo::kt730
