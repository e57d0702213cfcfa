// Signed firmware image files ("fmu", "oum"): a little-endian OUM0 header, the payload, four
// trailing bytes and an Ed25519 signature over everything before it.
//
//   offset  size  field
//   0       4     "OUM0"
//   4       1     format version, 2
//   5       1     flags; bit 0: a signed image
//   6       2     product id
//   8       4     base address
//   12      4     payload length
//   16      4     firmware version
//   20      16    opaque, carried but not interpreted
//   36      1     version text length, at most 32
//   37      n     version text, UTF-8
//   H=37+n  P     payload
//   H+P     4     trailer, not interpreted
//   H+P+4   64    signature (R, then S)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "dfu_family/firmware_key.h"
#include "dfu_family/version_records.h"

namespace oskelo::dfu_family {

inline constexpr std::size_t kSignatureLength = 64;
inline constexpr std::size_t kTrailerLength = 4;
// Every signed file is longer than this (a header with no version text, a small payload and
// the 68 bytes that follow it).
inline constexpr std::size_t kMinFirmwareFileLength = 105;

struct FirmwareImageHeader {
  std::optional<std::string> version;  // none when the length byte is 0
  std::uint8_t flags = 0;
  std::uint16_t product_id = 0;
  std::uint32_t base_address = 0;
  std::uint32_t payload_length = 0;
  std::uint32_t fw_version = 0;
  std::array<std::uint8_t, 16> opaque{};
  std::size_t header_length = 0;  // H: where the payload starts

  bool is_signed_image() const { return (flags & 0x01) != 0; }
};

// The header of a signed file (the whole file or at least its first 105 bytes). "e" when the
// bytes are 104 or fewer, the magic or format version is wrong, the version text is longer than
// 32 bytes or not UTF-8.
Result<FirmwareImageHeader> parse_firmware_header(std::span<const std::uint8_t> bytes);

// An image the signature check accepted, with its file's bytes exactly as stored.
struct SignedFirmwareImage {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> version;
  std::uint32_t base_address = 0;
  std::uint32_t fw_version = 0;
};

// Checks a whole file: its header, its length (exactly the header, the payload and 68 bytes),
// a signature in canonical form made by `key` over every byte before it, and the signed-image
// flag. Every refusal is "e".
Result<SignedFirmwareImage> verify_signed_firmware(std::vector<std::uint8_t> file,
                                                   const Ed25519PublicKey& key);

// Reads the file at `path` and verifies it with the configured key (firmware_verifying_key; a
// key that is not configured fails with its own message).
Result<SignedFirmwareImage> read_signed_firmware(const std::string& path);

// Operation 14: the header of the file at `path` without verifying its signature. The path
// must end in ".fmu" or ".oum" (any case). Every failure is "e".
Result<FirmwareFileInfo> read_firmware_file_info(const std::string& path);

}  // namespace oskelo::dfu_family
