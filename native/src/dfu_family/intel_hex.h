// Intel HEX firmware images ("hex"): text records that place data bytes at 32-bit addresses,
// flattened into one contiguous image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace oskelo::dfu_family {

// The longest flat image a file may make, from its lowest data address to its furthest: far
// above any device's flash, and it keeps two short records 4 GiB apart from asking for 4 GiB.
inline constexpr std::size_t kMaxHexImageBytes = std::size_t{64} << 20;

struct HexImage {
  std::vector<std::uint8_t> bytes;  // from base_address; gaps between records read as 0xFF
  std::uint32_t base_address = 0;   // the lowest address of any data record
};

// Reads the records of `text`: data (type 0), end of file (type 1: later lines are ignored),
// extended segment (2) and extended linear (4) addresses; other types are skipped. Blank lines
// are skipped; a line that is not a well-formed record, a wrong checksum, an address record
// with fewer than two data bytes, no data record at all, data that would reach past the 32-bit
// address space, or records that lie more than kMaxHexImageBytes apart are "e". Later records overwrite earlier ones where they overlap.
Result<HexImage> parse_intel_hex_text(std::string_view text);

// The file at `path` as UTF-8 text, parsed as above; an unreadable file or text that is not
// UTF-8 is "e".
Result<HexImage> parse_intel_hex(const std::string& path);

}  // namespace oskelo::dfu_family
