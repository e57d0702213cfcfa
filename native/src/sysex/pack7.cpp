// 7-in-8 packing and unpacking.
#include "sysex/pack7.h"

#include <algorithm>

namespace oskelo::sysex {

Bytes sysex_pack_7in8(ByteView bytes) {
  Bytes out;
  out.reserve(bytes.size() + (bytes.size() + 6) / 7);
  for (std::size_t start = 0; start < bytes.size(); start += 7) {
    const std::size_t end = std::min(bytes.size(), start + 7);
    std::uint8_t prefix = 0;
    for (std::size_t i = start; i < end; ++i) {
      // Byte i of a group puts its top bit at bit i - start: 81 02 FF gives prefix 05 and packs to
      // 05 01 02 7F. At most seven bytes share a prefix, so its own bit 7 stays clear.
      prefix = static_cast<std::uint8_t>(prefix | ((bytes[i] >> 7) << (i - start)));
    }
    out.push_back(prefix);
    for (std::size_t i = start; i < end; ++i) out.push_back(bytes[i] & 0x7F);
  }
  return out;
}

Bytes sysex_unpack_7in8(ByteView bytes) {
  Bytes out;
  out.reserve(bytes.size());
  for (std::size_t group = 0; group < bytes.size(); group += 8) {
    const std::uint8_t prefix = bytes[group];
    const std::size_t end = std::min(bytes.size(), group + 8);
    // A short last group stops at end; with a lone prefix j already equals end, so nothing is
    // added.
    for (std::size_t j = group + 1; j < end; ++j) {
      const auto top = static_cast<std::uint8_t>(((prefix >> (j - group - 1)) & 1) << 7);
      out.push_back(static_cast<std::uint8_t>(bytes[j] | top));
    }
  }
  return out;
}

}  // namespace oskelo::sysex
