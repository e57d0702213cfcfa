// What the simulated devices' SysEx sides share: little-endian fields, the 8-in-7 packing of
// their messages and the CRC-32 of content. Written from the devices' side, apart from the
// library's codecs, so that a fault in those is not mirrored here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

namespace oskelo::devsim::device_wire {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline std::uint16_t get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The high bits of up to seven bytes ride in a leading byte.
inline Bytes pack(const Bytes& in) {
  Bytes out;
  for (std::size_t g = 0; g < in.size(); g += 7) {
    const std::size_t n = std::min<std::size_t>(7, in.size() - g);
    std::uint8_t high = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (in[g + k] & 0x80) high = static_cast<std::uint8_t>(high | (1u << k));
    }
    out.push_back(high);
    for (std::size_t k = 0; k < n; ++k) out.push_back(in[g + k] & 0x7F);
  }
  return out;
}
inline Bytes unpack(std::span<const std::uint8_t> in) {
  Bytes out;
  std::uint8_t high = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::size_t k = i % 8;
    if (k == 0) {
      high = in[i];
    } else {
      out.push_back(static_cast<std::uint8_t>(in[i] | (((high >> (k - 1)) & 1) << 7)));
    }
  }
  return out;
}

inline std::uint32_t crc_of(const Bytes& b) {
  return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

}  // namespace oskelo::devsim::device_wire
