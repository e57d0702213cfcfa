// 7-in-8 packing: eight-bit data carried in SysEx data bytes, whose top bit must stay clear.
// Pure functions over bytes.
#pragma once

#include "base/bytes.h"

namespace oskelo::sysex {

// Each group of up to 7 bytes becomes a prefix holding their top bits (bit i for byte i)
// followed by the bytes with bit 7 cleared. n bytes pack to n + ceil(n / 7).
Bytes sysex_pack_7in8(ByteView bytes);

// Inverse of the packing. Data bytes are not masked (a set top bit stays set); a trailing lone
// prefix produces nothing. Never fails.
Bytes sysex_unpack_7in8(ByteView bytes);

}  // namespace oskelo::sysex
