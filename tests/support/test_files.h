// Files a test hands to the library by path, written into the test's own folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace oskelo::testing {

// Writes `bytes` to `folder`/`name` (replacing a file there) and gives its path.
inline std::string write_test_file(const std::filesystem::path& folder, const std::string& name,
                                   const std::vector<std::uint8_t>& bytes) {
  const std::string path = (folder / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace oskelo::testing
