// The Ed25519 public key whose private key signs the firmware files this library accepts.
//
// It is a setting: OSKELO_FIRMWARE_PUBLIC_KEY holds the key as 64 hexadecimal digits; without
// it the build's default applies (the CMake cache entry of the same name, empty unless the build
// sets it). The environment is read once, at the first use.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace oskelo::dfu_family {

inline constexpr std::string_view kFirmwareKeySetting = "OSKELO_FIRMWARE_PUBLIC_KEY";

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The configured key, checked once: a key that is missing, is not 64 hexadecimal digits or is
// not a point of the curve fails with a message that names the setting.
Result<Ed25519PublicKey> firmware_verifying_key();

// The same checks for a given setting text (empty: no key configured).
Result<Ed25519PublicKey> parse_firmware_key(std::string_view text);

}  // namespace oskelo::dfu_family
