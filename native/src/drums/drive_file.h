// What the files the drum machine reads from its drive (patterns, songs, kits, the index) share:
// they all begin alike, so the device can tell a file, its version and whether it arrived whole.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/crc.h"

namespace oskelo::drums {

// The first 16 bytes of a file whose header is `header_size` bytes and whose `body` follows the
// header: the four-letter magic, the format version, the header size, the file length and the
// CRC-32 of the body. The caller appends the rest of its header, then the body.
inline Bytes drive_file_start(std::string_view magic, std::uint16_t version, std::uint16_t header_size, ByteView body) {
  Bytes out;
  out.reserve(header_size + body.size());
  put_text(out, magic);
  put_u16le(out, version);
  put_u16le(out, header_size);
  put_u32le(out, static_cast<std::uint32_t>(header_size + body.size()));
  put_u32le(out, crc32_of(body));
  return out;
}

}  // namespace oskelo::drums
