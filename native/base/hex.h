// Hexadecimal text to bytes and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace oskelo {

// Pairs of digits (either case), high nibble first; the empty text gives no bytes. Fails with
// "Odd number of digits" (checked first), or "Invalid character 'c' at position N" (N counted in
// bytes, each byte shown as a character of its own).
// Nothing is trimmed: white space is an invalid character.
Result<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// Lower-case hexadecimal text of `bytes`.
std::string encode_hex(std::span<const std::uint8_t> bytes);

}  // namespace oskelo
