// Key material and labels of sealed frames: the built-in keys and the setting that replaces them.
#include "seal/frame_keys.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace oskelo::seal {
namespace {

// The built-in material is the start of the SHA-512 of this text. Changing the text changes the
// keys of every frame the library writes or accepts, and devices would refuse them.
constexpr std::string_view kBuiltinMaterialRule = "Oskelo sealed frames: key material, version 1";
constexpr std::array<std::uint8_t, kLabelSize> kBuiltinEncryptionLabel{'e', 'n', 'c'};
constexpr std::array<std::uint8_t, kLabelSize> kBuiltinMacLabel{'m', 'a', 'c'};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_label(std::string_view text, std::array<std::uint8_t, kLabelSize>& label) {
  if (text.size() != kLabelSize) return false;
  for (std::size_t i = 0; i < kLabelSize; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x21 || c > 0x7E || c == ':') return false;
    label[i] = c;
  }
  return true;
}

}  // namespace

FrameKeys builtin_frame_keys() {
  FrameKeys keys;
  std::array<unsigned char, crypto_hash_sha512_BYTES> digest{};
  crypto_hash_sha512(digest.data(), reinterpret_cast<const unsigned char*>(kBuiltinMaterialRule.data()),
                     kBuiltinMaterialRule.size());
  std::copy_n(digest.begin(), kKeyMaterialSize, keys.material.begin());
  sodium_memzero(digest.data(), digest.size());
  keys.encryption_label = kBuiltinEncryptionLabel;
  keys.mac_label = kBuiltinMacLabel;
  return keys;
}

std::optional<FrameKeys> parse_frame_keys(std::string_view text) {
  constexpr std::size_t kHexDigits = 2 * kKeyMaterialSize;
  if (text.size() != kHexDigits + 2 * (1 + kLabelSize) || text[kHexDigits] != ':' ||
      text[kHexDigits + 1 + kLabelSize] != ':') {
    return std::nullopt;
  }
  FrameKeys keys;
  for (std::size_t i = 0; i < kKeyMaterialSize; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    keys.material[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (!read_label(text.substr(kHexDigits + 1, kLabelSize), keys.encryption_label) ||
      !read_label(text.substr(kHexDigits + 2 + kLabelSize, kLabelSize), keys.mac_label)) {
    return std::nullopt;
  }
  return keys;
}

const FrameKeys* frame_keys() {
  // Read once: a frame sealed early in the process and checked later must see the same keys.
  static const std::optional<FrameKeys> keys = []() -> std::optional<FrameKeys> {
    const char* value = std::getenv(std::string(kKeySetting).c_str());
    if (value == nullptr || *value == '\0') return builtin_frame_keys();
    return parse_frame_keys(value);
  }();
  return keys ? &*keys : nullptr;
}

}  // namespace oskelo::seal
