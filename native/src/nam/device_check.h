// Whether a model may go to the connected DFU-family device: models of the container form and
// WaveNet models of one particular layer layout need firmware 1.6, which the device is asked
// for; every other model passes without a question.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "dfu_family/version_records.h"

namespace oskelo::nam {

// Nothing when the model may go to the device, "E_4012" when not. A file that cannot be read or
// parsed passes (the job reports it). The version is the runtime firmware's over MIDI when a
// device answers there, else the boot loader's in DFU mode; failing queries count as no answer,
// and no answer refuses a restricted model.
Status check_nam_for_device(std::string_view model_path, const VersionQueries& device);

// Whether the model file needs the device check at all.
bool is_restricted_model(const Json& model_file);

// The leading decimal digits of a version part as a 16-bit number; none without digits or
// above 65535.
std::optional<std::uint16_t> parse_version_part(std::string_view part);

// Whether a version text names exactly 1.6 (white space and NULs around it and leading "v"s
// aside; parts after the second ignored).
bool is_required_version(std::string_view text);

}  // namespace oskelo::nam
