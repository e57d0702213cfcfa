// The drive seam: mounted removable drives with their root folder and volume label. Files under
// a root are plain files, read and written with std::filesystem.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace oskelo::platform {

struct Drive {
  std::filesystem::path root;
  std::string label;  // the volume label; empty when the drive has none
};

class Drives {
 public:
  virtual ~Drives() = default;
  virtual Result<std::vector<Drive>> list_removable() = 0;
};

// The process-wide drive backend, chosen once at first use.
Drives& drives();

}  // namespace oskelo::platform
