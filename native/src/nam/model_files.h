// Whole-file reads of the files a model job is given: model files and WAV inputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/wiping_allocator.h"
#include "base/json.h"

namespace oskelo::nam {

// File bytes that are wiped when released: model files hold parameters, WAV files audio.
using WipedBytes = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// The whole file at `path` (UTF-8), or nothing when it cannot be opened or read.
std::optional<WipedBytes> read_whole_file(std::string_view path);

// The file at `path` as strict JSON, or nothing when it cannot be read or parsed.
std::optional<Json> read_json_file(std::string_view path);

}  // namespace oskelo::nam
