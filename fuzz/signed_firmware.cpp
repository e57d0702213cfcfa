// Signed firmware files: the OUM0 header and the whole-file check with a key of the target's
// own. The first byte chooses: an even one passes the rest of the input as the file; an odd
// one has the target sign the rest first, so the check also runs past a good signature, where
// the whole-file rule and the signed-image flag alone decide.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dfu_family/firmware_files.h"
#include "dfu_family/firmware_image.h"
#include "dfu_family/firmware_key.h"
#include "fuzz_input.h"

using namespace oskelo;
using namespace oskelo::dfu_family;

namespace {

struct KeyPair {
  Ed25519PublicKey pub{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
};

const KeyPair& key_pair() {
  static const KeyPair pair = [] {
    KeyPair k;
    if (sodium_init() < 0) __builtin_trap();
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    crypto_sign_seed_keypair(k.pub.data(), k.secret.data(), seed.data());
    return k;
  }();
  return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool sign = (in.byte() & 1) != 0;
  const auto rest = in.rest();
  std::vector<std::uint8_t> file(rest.begin(), rest.end());
  if (sign) {
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, file.data(), file.size(), key_pair().secret.data());
    file.insert(file.end(), signature.begin(), signature.end());
  }

  const auto header = parse_firmware_header(file);
  if (header) {
    if (header->header_length < 37 || header->header_length > 69) __builtin_trap();
    if (header->version && (header->version->empty() || header->version->size() > 32)) __builtin_trap();
  }
  const std::size_t length = file.size();
  auto image = verify_signed_firmware(std::move(file), key_pair().pub);
  if (image) {
    // Only a file whose header reads, whose length is exactly its layout and whose flag says
    // signed passes; what passes is kept whole.
    if (!header || !header->is_signed_image() || image->bytes.size() != length) __builtin_trap();
    if (length != header->header_length + std::uint64_t{header->payload_length} + kTrailerLength + kSignatureLength) {
      __builtin_trap();
    }
    if (image->version != header->version || image->fw_version != header->fw_version) __builtin_trap();
  } else if (sign && header && header->is_signed_image() &&
             length == header->header_length + std::uint64_t{header->payload_length} + kTrailerLength +
                           kSignatureLength) {
    __builtin_trap();  // a well-formed file the target signed itself is accepted
  }

  // The same bytes as a path's text and as a key setting.
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  const auto extension = firmware_file_extension(text);
  if (extension && (extension->find('.') != std::string::npos || extension->find('/') != std::string::npos)) {
    __builtin_trap();
  }
  (void)is_signed_image_extension(extension);
  (void)is_intel_hex_extension(extension);
  (void)parse_firmware_key(text);
  return 0;
}
