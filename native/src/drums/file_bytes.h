// Little-endian writing of the drum machine's payloads and file headers, and their CRC-32.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pirodaxe/hub_protocol.h"

namespace oskelo::drums {

inline void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) { pirodaxe::put_u16le(b, v); }
inline void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) { pirodaxe::put_u32le(b, v); }
inline void put_text(std::vector<std::uint8_t>& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
using pirodaxe::crc32_of;  // the common CRC-32 (ISO-HDLC, as zlib computes it)

}  // namespace oskelo::drums
