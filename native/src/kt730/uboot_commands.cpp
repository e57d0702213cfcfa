#include "kt730/uboot_commands.h"

#include <string_view>

#include "base/crc.h"
#include "base/text.h"

namespace oskelo::kt730 {
namespace {

Cdb blank(std::uint8_t b0, std::uint8_t b1) {
  Cdb c;
  c.fill(0xFF);
  c[0] = b0;
  c[1] = b1;
  return c;
}

void put_be32(Cdb& c, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) c[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void put_be16(Cdb& c, std::size_t at, std::uint16_t v) {
  c[at] = static_cast<std::uint8_t>(v >> 8);
  c[at + 1] = static_cast<std::uint8_t>(v);
}

Cdb with_address(std::uint8_t b0, std::uint8_t b1, std::uint32_t address) {
  Cdb c = blank(b0, b1);
  put_be32(c, 2, address);
  return c;
}

// Bytes 2..10: address, length, 0, CRC-16 of the data low byte first.
Cdb write_command(std::uint8_t b1, std::uint32_t address, ByteView data) {
  Cdb c = with_address(0xFB, b1, address);
  put_be16(c, 6, static_cast<std::uint16_t>(data.size()));
  c[8] = 0x00;
  const std::uint16_t crc = crc16_xmodem(data);
  c[9] = static_cast<std::uint8_t>(crc);
  c[10] = static_cast<std::uint8_t>(crc >> 8);
  return c;
}

std::string inquiry_text(ByteView answer, std::size_t from, std::size_t to) {
  const std::string_view raw(reinterpret_cast<const char*>(answer.data()) + from, to - from);
  return std::string(trim_unicode_white_space(utf8_lossy(raw)));
}

}  // namespace

Cdb uboot_erase_block(std::uint32_t address) { return with_address(0xFB, 0x00, address); }
Cdb uboot_erase_sector(std::uint32_t address) { return with_address(0xFB, 0x01, address); }
Cdb uboot_write_flash(std::uint32_t address, ByteView data) { return write_command(0x04, address, data); }
Cdb uboot_write_ram(std::uint32_t address, ByteView data) { return write_command(0x06, address, data); }

Cdb uboot_jump() {
  Cdb c = blank(0xFB, 0x08);
  constexpr std::uint8_t target[] = {0x00, 0x00, 0x20, 0x00, 0x00, 0x81};
  std::copy(std::begin(target), std::end(target), c.begin() + 2);
  return c;
}

Cdb uboot_get_id() { return blank(0xFC, 0x0A); }

Cdb uboot_run_app() {
  Cdb c = blank(0xFC, 0x0C);
  constexpr std::uint8_t arg[] = {0x00, 0x00, 0x00, 0x01};
  std::copy(std::begin(arg), std::end(arg), c.begin() + 2);
  return c;
}

Cdb uboot_query() { return blank(0xFC, 0x14); }

Cdb uboot_read_flash(std::uint32_t address, std::uint16_t length) {
  Cdb c = with_address(0xFD, 0x05, address);
  put_be16(c, 6, length);
  return c;
}

bool uboot_echoes(ByteView answer, std::uint8_t b0, std::uint8_t b1) {
  return answer.size() >= 2 && answer[0] == b0 && answer[1] == b1;
}

std::optional<UbootId> parse_uboot_id(ByteView answer) {
  if (!uboot_echoes(answer, 0xFC, 0x0A) || answer.size() < 8) return std::nullopt;
  UbootId id;
  id.device_type = answer[2];
  for (std::size_t i = 0; i < 4; ++i) id.flash_id |= static_cast<std::uint32_t>(answer[4 + i]) << (8 * i);
  return id;
}

std::optional<std::uint32_t> parse_uboot_query(ByteView answer) {
  if (!uboot_echoes(answer, 0xFC, 0x14) || answer.size() < 6) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | answer[2 + i];
  return v;
}

std::optional<InquiryNames> parse_inquiry(ByteView answer) {
  if (answer.size() < 32) return std::nullopt;
  return InquiryNames{inquiry_text(answer, 8, 16), inquiry_text(answer, 16, 32)};
}

}  // namespace oskelo::kt730
