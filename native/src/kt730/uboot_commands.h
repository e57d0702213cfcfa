// The UBOOT loader's vendor SCSI commands: 16-byte command blocks (unused bytes 0xFF, addresses
// and lengths big-endian), the CRC-16 of write data, the checks of their 16-byte answers, and
// the standard INQUIRY that names a disk. Pure functions over bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace oskelo::kt730 {

using Cdb = std::array<std::uint8_t, 16>;

// The answer that every 16-byte-in command gets.
inline constexpr std::size_t kUbootAnswerLength = 16;

Cdb uboot_erase_block(std::uint32_t address);   // FB 00: 64 KiB
Cdb uboot_erase_sector(std::uint32_t address);  // FB 01: 4 KiB
// FB 04 (flash) and FB 06 (loader RAM) with the write header: address, length, 0, CRC of
// `data` low byte first.
Cdb uboot_write_flash(std::uint32_t address, ByteView data);
Cdb uboot_write_ram(std::uint32_t address, ByteView data);
Cdb uboot_jump();                              // FB 08, to the loader at 0x2000
Cdb uboot_get_id();                            // FC 0A
Cdb uboot_run_app();                           // FC 0C
Cdb uboot_query();                             // FC 14
Cdb uboot_read_flash(std::uint32_t address, std::uint16_t length);  // FD 05

// The answer begins with the command's two bytes.
bool uboot_echoes(ByteView answer, std::uint8_t b0, std::uint8_t b1);

// GET_ID's answer: device type (byte 2) and flash id (bytes 4..7, low byte first).
struct UbootId {
  std::uint8_t device_type = 0;
  std::uint32_t flash_id = 0;
};
std::optional<UbootId> parse_uboot_id(ByteView answer);

// QUERY's big-endian value in bytes 2..5; none when the answer does not echo FC 14.
std::optional<std::uint32_t> parse_uboot_query(ByteView answer);

// INQUIRY, six bytes, 36 bytes in.
inline constexpr std::array<std::uint8_t, 6> kInquiryCdb = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
inline constexpr std::size_t kInquiryLength = 36;
struct InquiryNames {
  std::string vendor;   // bytes 8..15
  std::string product;  // bytes 16..31
};
// Vendor and product, read as UTF-8 with bad bytes replaced and trimmed; none for a short answer.
std::optional<InquiryNames> parse_inquiry(ByteView answer);

}  // namespace oskelo::kt730
