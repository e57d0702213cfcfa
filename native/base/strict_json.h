// Strict JSON reading for files from outside: strict syntax, repeated keys refused, bounded nesting.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace oskelo {

// Deepest nesting of arrays and objects accepted. Real files (model files) nest a handful of
// levels; the bound keeps hostile files from driving recursive consumers of the tree too deep.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses `text` as exactly one JSON value (white space around it only, no comments).
// Unlike a plain parse, which keeps the last of two equal keys, an object holding a key twice
// is refused, so no two readers of one file can disagree about its content. Failures carry
// one of: "malformed JSON at byte N", "repeated key \"K\"", "nesting deeper than 256 levels".
Result<Json> parse_json_strict(std::string_view text);

}  // namespace oskelo
