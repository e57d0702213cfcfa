// Readers of the drum machine's song and kit job lists.
#include "drums/drum_jobs.h"

#include <optional>

#include "base/json_read.h"

namespace oskelo {
namespace {

struct JobFields {
  std::uint16_t slot;
  std::string name;
  std::string srcDir;
};

Result<JobFields> read_job(const Json& v, const std::string& record_name) {
  if (v.is_array()) {
    const std::string expected = record_name + " with 3 elements";
    if (v.size() != 3) return Error("invalid length " + std::to_string(v.size()) + ", expected " + expected);
    OSK_TRY(const std::uint16_t slot, read_json_u16(v[0]));
    OSK_TRY(std::string name, read_json_string(v[1]));
    OSK_TRY(std::string src, read_json_string(v[2]));
    return JobFields{slot, std::move(name), std::move(src)};
  }
  if (!v.is_object()) return invalid_type(v, record_name);
  // The fields are read in the object's key order, so a value of the wrong type is reported
  // before a field that is missing; missing fields are named in their declared order.
  std::optional<std::uint16_t> slot;
  std::optional<std::string> name;
  std::optional<std::string> src;
  for (const auto& [key, value] : v.items()) {
    if (key == "slot") {
      OSK_TRY(slot, read_json_u16(value));
    } else if (key == "name") {
      OSK_TRY(name, read_json_string(value));
    } else if (key == "srcDir") {
      OSK_TRY(src, read_json_string(value));
    }
  }
  if (!slot) return Error("missing field `slot`");
  if (!name) return Error("missing field `name`");
  if (!src) return Error("missing field `srcDir`");
  return JobFields{*slot, std::move(*name), std::move(*src)};
}

template <class Job>
Result<std::vector<Job>> read_jobs(const Json& value, const std::string& record_name) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<Job> jobs;
  jobs.reserve(value.size());
  for (const Json& element : value) {
    OSK_TRY(JobFields f, read_job(element, record_name));
    jobs.push_back(Job{f.slot, std::move(f.name), std::move(f.srcDir)});
  }
  return jobs;
}

}  // namespace

Result<std::vector<SongJob>> song_job_from_json(const Json& value) {
  return read_jobs<SongJob>(value, "struct SongJob");
}

Result<std::vector<KitJob>> kit_job_from_json(const Json& value) {
  return read_jobs<KitJob>(value, "struct KitJob");
}

}  // namespace oskelo
