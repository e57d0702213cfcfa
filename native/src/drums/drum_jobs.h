// The song and kit jobs of the drum machine's storage operations, read from their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace oskelo {

// One song or kit to install: its slot on the device, display name and source folder.
struct SongJob {
  std::uint16_t slot = 0;
  std::string name;
  std::string srcDir;
};
struct KitJob {
  std::uint16_t slot = 0;
  std::string name;
  std::string srcDir;
};

// An array of records, each an object {"slot","name","srcDir"} (other keys ignored) or an
// array of exactly those three values. A value that is not such an array, null included, fails
// with a message naming what was found and what was expected.
Result<std::vector<SongJob>> song_job_from_json(const Json& value);
Result<std::vector<KitJob>> kit_job_from_json(const Json& value);

}  // namespace oskelo
