// Signed firmware files for tests: a key pair made in the test, and OUM0 files built field by
// field so a test can break exactly one of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oskelo::dfu_family::testing {

struct TestKeyPair {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  std::string public_hex() const;
};

// A fresh Ed25519 key pair.
TestKeyPair make_test_key_pair();

struct ImageFields {
  std::uint8_t format_version = 2;
  std::uint8_t flags = 0x01;
  std::uint16_t product_id = 0x5751;
  std::uint32_t base_address = 0x08004000;
  std::uint32_t fw_version = 0x00020105;
  std::array<std::uint8_t, 16> opaque{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string version = "2.1.5";  // its length goes into the length byte as it is
  std::vector<std::uint8_t> payload = std::vector<std::uint8_t>(100, 0x5A);
  std::optional<std::uint32_t> payload_length;  // the header's field; none: the payload's size
  std::array<std::uint8_t, 4> trailer{0xDE, 0xAD, 0xBE, 0xEF};
};

// The file: header, payload, trailer and the signature of `key` over all of it.
std::vector<std::uint8_t> signed_image(const ImageFields& fields, const TestKeyPair& key);

// `count` bytes that differ from block to block, so a block written twice or out of order shows.
std::vector<std::uint8_t> pattern(std::size_t count, std::uint8_t seed = 0);

// A file in a temporary folder that the test removes.
class TempFiles {
 public:
  TempFiles();
  ~TempFiles();
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace oskelo::dfu_family::testing
