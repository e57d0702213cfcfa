// Checksums the device protocols and file formats carry.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace oskelo {

// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320, initial and final value
// 0xFFFFFFFF), over any length.
std::uint32_t crc32_of(ByteView bytes);

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, not reflected, no final XOR), as the
// KT730's loader checks its write data.
std::uint16_t crc16_xmodem(ByteView bytes);

}  // namespace oskelo
