// Reading typed values out of a JSON argument, with messages that name what was found and what
// was expected ("invalid type: null, expected a sequence").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace oskelo {

// What a value is, as the messages show it: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const Json& v);

// "invalid type: <what v is>, expected <expected>"
Error invalid_type(const Json& v, std::string_view expected);

// A JSON integer from 0 to 255 / 0 to 65535.
Result<std::uint8_t> read_json_u8(const Json& v);
Result<std::uint16_t> read_json_u16(const Json& v);
Result<std::string> read_json_string(const Json& v);

// An array of integers from 0 to 255.
Result<std::vector<std::uint8_t>> read_json_byte_array(const Json& v);

}  // namespace oskelo
