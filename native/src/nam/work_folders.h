// The model jobs' folders and names in the system's temporary folder.
//
// Names keep the form prefix_PID_MILLISECONDS and add a counter of this process
// (prefix_PID_MILLISECONDS_N), so two jobs that start in the same millisecond get two names.
// A folder is made by this process alone: mode 0700, and a name that already exists is never
// taken over (the next counter value is tried), so no other local user can plant or read files
// in it. Removal never follows a symbolic link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace oskelo::nam {

inline constexpr std::string_view kWorkDirPrefix = "ptmp";
inline constexpr std::string_view kPipeNamePrefix = "pq";

// prefix_PID_MILLISECONDS_N with the next N of this process; the milliseconds since 1970 (0
// when the clock reads earlier).
std::string unique_job_name(std::string_view prefix);

// A fresh private folder named by unique_job_name(prefix) in the temporary folder, or "E_2016".
Result<std::filesystem::path> make_work_dir(std::string_view prefix);

// Removes `folder` and everything in it without following a symbolic link anywhere below it
// (a link is removed as a link). False when anything could not be removed.
bool remove_work_dir(const std::filesystem::path& folder);

struct ModelOutput {
  std::string path;  // UTF-8, U+FFFD in place of bytes that do not decode
  std::uint64_t bytes = 0;
};

// Writes `frame` as "<name>.bin" into a fresh folder of its own (never a job's work folder, so
// removing that folder cannot take the output with it). "E_2016" when the folder cannot be made,
// "E_2010" when the file cannot be written whole.
Result<ModelOutput> write_model_output(std::string_view name, std::span<const std::uint8_t> frame);

}  // namespace oskelo::nam
