// JSON reading for model files: strict syntax, repeated keys refused, bounded nesting.
#pragma once

#include <cstddef>
#include <string_view>

#include "json.h"
#include "result.h"

namespace oskelo::engine {

// Deepest nesting of arrays and objects accepted. Real model files nest a handful of levels;
// the bound keeps hostile files from driving recursive consumers of the tree too deep.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses `text` as exactly one JSON value (white space around it only, no comments).
// Unlike a plain parse, which keeps the last of two equal keys, an object holding a key twice
// is refused, so no two readers of one file can disagree about its content. Failures carry
// one of: "malformed JSON at byte N", "repeated key \"K\"", "nesting deeper than 256 levels".
Result<Json> parse_json_strict(std::string_view text);

// Overwrites the numbers of the top-level "weights" array of a parsed model file with zeros, so
// that the model's parameters do not outlive their reading in the tree's freed memory.
void wipe_json_weights(Json& model_file);

}  // namespace oskelo::engine
