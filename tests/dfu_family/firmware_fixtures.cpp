// Signed firmware files for tests.
#include "firmware_fixtures.h"

#include <cstdlib>
#include <stdexcept>

#include <sodium.h>

#include "test_files.h"

namespace oskelo::dfu_family::testing {

std::string TestKeyPair::public_hex() const {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : public_key) {
    // High half first, so 0x3A becomes "3a" and the 32 bytes become 64 digits.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TestKeyPair make_test_key_pair() {
  // sodium_init answers 1 when the library is already running, so only a negative result is a
  // failure and further pairs can be made in the same process.
  if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
  TestKeyPair k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

std::vector<std::uint8_t> signed_image(const ImageFields& f, const TestKeyPair& key) {
  std::vector<std::uint8_t> out{'O', 'U', 'M', '0', f.format_version, f.flags};
  const auto put = [&](std::uint64_t v, int width) {
    // Low byte first: 0x5751 with width 2 is stored as 51 57.
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(f.product_id, 2);
  put(f.base_address, 4);
  // A test can set a length that disagrees with the payload. As it is written before signing, the
  // signature stays valid and only a length check can refuse the file.
  put(f.payload_length.value_or(static_cast<std::uint32_t>(f.payload.size())), 4);
  put(f.fw_version, 4);
  out.insert(out.end(), f.opaque.begin(), f.opaque.end());
  // This is byte 36, the last of the fixed 37-byte part. The version text follows directly, so the
  // payload starts at 37 plus the text's length.
  out.push_back(static_cast<std::uint8_t>(f.version.size()));
  out.insert(out.end(), f.version.begin(), f.version.end());
  out.insert(out.end(), f.payload.begin(), f.payload.end());
  out.insert(out.end(), f.trailer.begin(), f.trailer.end());
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  // Signs everything appended so far, trailer included, so the signature can only be added
  // afterwards. The length output is null because a detached signature has a fixed size of 64
  // bytes.
  crypto_sign_detached(signature.data(), nullptr, out.data(), out.size(), key.secret_key.data());
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

std::vector<std::uint8_t> pattern(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> out(count);
  // i * 31 alone repeats every 256 bytes, which would make all 2048-byte blocks equal. The i / 251
  // term shifts them: with seed 0, byte 0 is 0 and byte 2048 is 8.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + i / 251 + seed);
  return out;
}

TempFiles::TempFiles() {
  char tmpl[] = "/tmp/oskelo-firmware-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
  // array and not a string literal.
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("no temporary folder");
  dir_ = tmpl;
}

TempFiles::~TempFiles() {
  std::error_code ignored;
  // The error_code overload reports a failed removal through the code instead of throwing from the
  // destructor.
  std::filesystem::remove_all(dir_, ignored);
}

std::string TempFiles::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  return oskelo::testing::write_test_file(dir_, name, bytes);
}

std::string TempFiles::write(const std::string& name, const std::string& text) const {
  return write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace oskelo::dfu_family::testing
