// The firmware-signing key setting.
#include "dfu_family/firmware_key.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <sodium.h>

#include "base/hex.h"
#include "base/text.h"

#ifndef OSKELO_FIRMWARE_PUBLIC_KEY_DEFAULT
#define OSKELO_FIRMWARE_PUBLIC_KEY_DEFAULT ""
#endif

namespace oskelo::dfu_family {

Result<Ed25519PublicKey> parse_firmware_key(std::string_view text) {
  const std::string name(kFirmwareKeySetting);
  text = trim_unicode_white_space(text);
  if (text.empty()) {
    return Error(ErrorKind::invalid_argument, "No firmware signing key is configured: set " + name +
                                                  " to the 64 hexadecimal digits of the Ed25519 public key");
  }
  auto bytes = decode_hex(text);
  Ed25519PublicKey key{};
  if (!bytes || bytes->size() != key.size()) {
    return Error(ErrorKind::invalid_argument, name + " is not an Ed25519 public key of 64 hexadecimal digits");
  }
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (sodium_init() < 0 || crypto_core_ed25519_is_valid_point(key.data()) != 1) {
    return Error(ErrorKind::invalid_argument, name + " does not hold a usable Ed25519 public key");
  }
  return key;
}

Result<Ed25519PublicKey> firmware_verifying_key() {
  static const Result<Ed25519PublicKey> key = [] {
    // An empty setting counts as none, so the build's default still applies.
    const char* set = std::getenv(std::string(kFirmwareKeySetting).c_str());
    const bool given = set != nullptr && !trim_unicode_white_space(set).empty();
    return parse_firmware_key(given ? std::string_view(set)
                                    : std::string_view(OSKELO_FIRMWARE_PUBLIC_KEY_DEFAULT));
  }();
  return key;
}

}  // namespace oskelo::dfu_family
