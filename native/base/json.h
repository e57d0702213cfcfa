// The library's JSON types and its one printer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace oskelo {

// Objects keep their keys in byte-wise ascending order (std::map over std::string compares
// bytes as unsigned chars), which is the order every reply and event is printed in. Inserting
// a key that is present replaces its value; a parsed duplicate key keeps its last value.
using Json = nlohmann::json;

// Compact text of a JSON value. Non-finite numbers print as null; text that is not valid UTF-8
// (device names, device replies) is printed with U+FFFD in place of the bad bytes instead of
// throwing.
inline std::string print_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace oskelo
