// Reading operation arguments from the decoded request object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace oskelo {

// The request of one a2 call, decoded: always a JSON object (empty when there was no request).
using OpArgs = Json;

// The value under `key` (exact, case-sensitive match), or nullptr.
const Json* arg_find(const OpArgs& args, std::string_view key);

// Typed readers: the value, or the argument error "e" for an absent key, null or a wrong type.
// Integers are never taken from a floating-point number, even a whole one.
Result<std::int64_t> arg_int(const OpArgs& args, std::string_view key);
Result<std::uint8_t> arg_u8(const OpArgs& args, std::string_view key);
Result<std::uint32_t> arg_slot(const OpArgs& args);  // key "s"
Result<std::string> arg_string(const OpArgs& args, std::string_view key);

// Optional readers: absent or null give none; a wrong type gives "e".
// The text is trimmed of Unicode white space; an empty result counts as none.
Result<std::optional<std::string>> arg_opt_string(const OpArgs& args, std::string_view key);
Result<std::optional<bool>> arg_opt_bool(const OpArgs& args, std::string_view key);
Result<std::optional<std::int32_t>> arg_opt_i32(const OpArgs& args, std::string_view key);

// Loose readers never fail: anything unusable counts as absent.
// A non-negative JSON integer, cut to its low N bits.
std::optional<std::uint8_t> loose_u8(const OpArgs& args, std::string_view key);
std::optional<std::uint16_t> loose_u16(const OpArgs& args, std::string_view key);
std::optional<std::uint32_t> loose_u32(const OpArgs& args, std::string_view key);
std::optional<bool> loose_bool(const OpArgs& args, std::string_view key);
// A JSON integer from 0 to 2^63-1, cut to its low 8 bits (USB bus and address numbers).
std::optional<std::uint8_t> loose_bus_number(const OpArgs& args, std::string_view key);
// Any JSON integer within the signed 64-bit range.
std::optional<std::int64_t> loose_i64(const OpArgs& args, std::string_view key);

}  // namespace oskelo
