// The OUM0 header, the signed-file check and operation 14.
#include "dfu_family/firmware_image.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <sodium.h>

#include "base/text.h"
#include "dfu_family/firmware_files.h"

namespace oskelo::dfu_family {
namespace {

Error bad_file() { return err_e(ErrorKind::invalid_argument); }

constexpr std::string_view kMagic = "OUM0";
constexpr std::uint8_t kFormatVersion = 2;
constexpr std::size_t kVersionLengthAt = 36;
constexpr std::size_t kVersionTextAt = 37;
constexpr std::size_t kVersionTextMax = 32;

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

Result<FirmwareImageHeader> parse_firmware_header(std::span<const std::uint8_t> b) {
  if (b.size() < kMinFirmwareFileLength || !std::equal(kMagic.begin(), kMagic.end(), b.begin()) ||
      b[4] != kFormatVersion) {
    return bad_file();
  }
  const std::size_t version_length = b[kVersionLengthAt];
  if (version_length > kVersionTextMax) return bad_file();

  FirmwareImageHeader h;
  h.flags = b[5];
  h.product_id = le16(b, 6);
  h.base_address = le32(b, 8);
  h.payload_length = le32(b, 12);
  h.fw_version = le32(b, 16);
  std::copy_n(b.begin() + 20, h.opaque.size(), h.opaque.begin());
  if (version_length != 0) {
    std::string text(reinterpret_cast<const char*>(b.data() + kVersionTextAt), version_length);
    if (!is_valid_utf8(text)) return bad_file();
    h.version = std::move(text);
  }
  h.header_length = kVersionTextAt + version_length;
  return h;
}

Result<SignedFirmwareImage> verify_signed_firmware(std::vector<std::uint8_t> file,
                                                   const Ed25519PublicKey& key) {
  OSK_TRY(const FirmwareImageHeader h, parse_firmware_header(file));
  // In 64 bits the sum cannot overflow: H is at most 69 and the payload length 32 bits.
  const std::uint64_t signed_length =
      static_cast<std::uint64_t>(h.header_length) + h.payload_length + kTrailerLength;
  if (file.size() != signed_length + kSignatureLength) return bad_file();

  const std::uint8_t* signature = file.data() + signed_length;
  // S must be below 2^253 in its canonical form; libsodium checks the rest of canonicity.
  if (signature[kSignatureLength - 1] >= 32) return bad_file();
  if (sodium_init() < 0 ||
      crypto_sign_verify_detached(signature, file.data(), signed_length, key.data()) != 0) {
    return bad_file();
  }
  if (!h.is_signed_image()) return bad_file();

  SignedFirmwareImage image;
  image.version = h.version;
  image.base_address = h.base_address;
  image.fw_version = h.fw_version;
  image.bytes = std::move(file);
  return image;
}

Result<SignedFirmwareImage> read_signed_firmware(const std::string& path) {
  OSK_TRY(const Ed25519PublicKey key, firmware_verifying_key());
  OSK_TRY(std::vector<std::uint8_t> file, read_firmware_file(path));
  return verify_signed_firmware(std::move(file), key);
}

Result<FirmwareFileInfo> read_firmware_file_info(const std::string& path) {
  if (!is_signed_image_extension(firmware_file_extension(path))) return bad_file();
  OSK_TRY(const std::vector<std::uint8_t> file, read_firmware_file(path));
  OSK_TRY(const FirmwareImageHeader h, parse_firmware_header(file));
  return FirmwareFileInfo{h.version, h.fw_version, h.product_id};
}

}  // namespace oskelo::dfu_family
