// The SCSI pass-through seam: candidate disks and 16-byte command blocks with data in or out,
// status and sense. Transport failures are errors; a CHECK CONDITION is a result.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace oskelo::platform {

// A disk that may be one of our devices' storage or loader modes.
struct ScsiDisk {
  std::string path;  // what open() takes (a device node on the system backend)
  std::string vendor;
  std::string product;
  std::string revision;
  bool removable = false;
};

enum class ScsiDirection : std::uint8_t { kNone, kIn, kOut };

struct ScsiCommand {
  std::array<std::uint8_t, 16> cdb{};
  std::uint8_t cdb_length = 16;  // 6, 10, 12 or 16: how many bytes of `cdb` are sent
  ScsiDirection direction = ScsiDirection::kNone;
  std::span<const std::uint8_t> data_out;  // kOut: the bytes sent
  std::size_t data_in_length = 0;           // kIn: the most bytes accepted
  std::chrono::milliseconds timeout{8000};
};

struct ScsiResult {
  std::uint8_t status = 0;  // SCSI status byte: 0 GOOD, 2 CHECK CONDITION, ...
  std::vector<std::uint8_t> sense;
  std::vector<std::uint8_t> data_in;  // kIn: the bytes received (may be fewer than asked)
};

// An open disk. Destroying it closes it.
class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;
  // Errors: the transport failed (time-out, device gone); the device's own answer, good or
  // not, is a ScsiResult.
  virtual Result<ScsiResult> execute(const ScsiCommand& command) = 0;
};

class Scsi {
 public:
  virtual ~Scsi() = default;
  virtual Result<std::vector<ScsiDisk>> list_disks() = 0;
  virtual Result<std::unique_ptr<ScsiDevice>> open(const std::string& path) = 0;
};

// The process-wide SCSI backend, chosen once at first use.
Scsi& scsi();

}  // namespace oskelo::platform
