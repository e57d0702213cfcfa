// Signed firmware files: the header reader, the whole-file and signature checks, operation 14's
// reader, the key setting and the file-extension rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dfu_family/firmware_files.h"
#include "dfu_family/firmware_image.h"
#include "dfu_family/firmware_key.h"
#include "firmware_fixtures.h"

namespace oskelo::dfu_family {
namespace {

using testing::ImageFields;
using testing::signed_image;

// One pair serves all tests in this program, so a file signed with key() matches public_key()
// unless a case picks another signer.
const testing::TestKeyPair& key() {
  static const testing::TestKeyPair k = testing::make_test_key_pair();
  return k;
}

Ed25519PublicKey public_key() { return key().public_key; }

// The smallest consistent file: no version text, no payload.
ImageFields smallest() {
  ImageFields f;
  // Without text and payload the file is 37 header bytes, 4 of trailer and 64 of signature: 105 in
  // all.
  f.version.clear();
  f.payload.clear();
  return f;
}

TEST(FirmwareHeader, ReadsEveryField) {
  const auto file = signed_image(ImageFields{}, key());
  const auto h = parse_firmware_header(file);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->version, "2.1.5");
  EXPECT_EQ(h->flags, 0x01);
  EXPECT_EQ(h->product_id, 0x5751);
  EXPECT_EQ(h->base_address, 0x08004000u);
  EXPECT_EQ(h->payload_length, 100u);
  EXPECT_EQ(h->fw_version, 0x00020105u);
  EXPECT_EQ(h->opaque[0], 1);
  EXPECT_EQ(h->opaque[15], 16);
  // The fixed 37 bytes plus the five characters of "2.1.5"; this is also where the payload begins.
  EXPECT_EQ(h->header_length, 37u + 5u);
}

// Each case can change the fields before signing and the bytes after it. A byte change breaks the
// signature, which does not matter here because the header parser is given no key.
TEST(FirmwareHeader, RefusalsAndLimits) {
  struct Case {
    const char* name;
    std::function<void(ImageFields&)> fields;
    std::function<void(std::vector<std::uint8_t>&)> bytes;
    bool accepted;
  };
  // The generic parameter lets this one lambda fill both the fields and the bytes column, whose
  // argument types differ.
  const auto none = [](auto&) {};
  // The length cases sit on either side of a limit: 105 and 104 bytes for the file, 32 and 33 for
  // the version text. In the UTF-8 case 0xC3 opens a two-byte character, but the text ends there.
  const Case cases[] = {
      {"105 bytes is the smallest file", [](ImageFields& f) { f = smallest(); }, none, true},
      {"104 bytes is too short", [](ImageFields& f) { f = smallest(); },
       [](std::vector<std::uint8_t>& b) { b.pop_back(); }, false},
      {"another magic", none, [](std::vector<std::uint8_t>& b) { b[3] = '1'; }, false},
      {"format version 1", [](ImageFields& f) { f.format_version = 1; }, none, false},
      {"format version 3", [](ImageFields& f) { f.format_version = 3; }, none, false},
      {"a version text of 32 bytes", [](ImageFields& f) { f.version = std::string(32, 'v'); }, none, true},
      {"a version text of 33 bytes", [](ImageFields& f) { f.version = std::string(33, 'v'); }, none, false},
      {"a version text that is not UTF-8", [](ImageFields& f) { f.version = "1.\xC3"; }, none, false},
  };
  for (const Case& c : cases) {
    ImageFields f;
    c.fields(f);
    auto file = signed_image(f, key());
    c.bytes(file);
    const auto h = parse_firmware_header(file);
    EXPECT_EQ(h.ok(), c.accepted) << c.name;
    if (!h) {
      EXPECT_EQ(h.error().message, "e") << c.name;
    }
  }
  // An empty version text is no version at all.
  const auto file = signed_image(smallest(), key());
  const auto h = parse_firmware_header(file);
  ASSERT_TRUE(h);
  // The version is an optional, so a length byte of 0 must give no value rather than an empty
  // text.
  EXPECT_FALSE(h->version.has_value());
  EXPECT_EQ(h->header_length, 37u);
}

TEST(SignedFirmware, AcceptsTheFileAsStored) {
  const auto file = signed_image(ImageFields{}, key());
  const auto image = verify_signed_firmware(file, public_key());
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->bytes, file);  // header, payload, trailer and signature: the device checks them too
  EXPECT_EQ(image->version, "2.1.5");
  EXPECT_EQ(image->base_address, 0x08004000u);
  EXPECT_EQ(image->fw_version, 0x00020105u);
}

// The default file has 210 bytes: header 0 to 41, payload 42 to 141, trailer 142 to 145, signature
// 146 to 209. The indexes in the cases rely on this layout, so a change to the ImageFields
// defaults can move an edit into another part of the file.
TEST(SignedFirmware, EveryRefusal) {
  const auto other = testing::make_test_key_pair();
  struct Case {
    const char* name;
    std::function<void(ImageFields&)> fields;
    std::function<void(std::vector<std::uint8_t>&)> bytes;
    // Only the signer varies; verification uses public_key() in every case, so a file signed by
    // the other pair is intact but does not match.
    const testing::TestKeyPair* signer;
  };
  const auto none = [](auto&) {};
  // Changing byte 16 turns the low byte of fw_version from 5 to 4 and leaves the lengths
  // consistent, so the signature has to catch it. A payload length of 0xFFFFFFFF plus the other
  // 110 bytes would wrap to 109 in 32 bits. The last byte of the file is the top byte of S, stored
  // low byte first; a canonical S is below the group order, near 2^252, so its top three bits are
  // clear and setting them makes it non-canonical.
  const Case cases[] = {
      {"one byte longer than the header says", none, [](auto& b) { b.push_back(0); }, &key()},
      {"one byte shorter than the header says", none, [](auto& b) { b.erase(b.begin() + 60); }, &key()},
      {"a payload length one above the payload (signed as such)",
       [](ImageFields& f) { f.payload_length = 101; }, none, &key()},
      {"a payload length one below the payload (signed as such)",
       [](ImageFields& f) { f.payload_length = 99; }, none, &key()},
      {"a payload length that overflows the sum", [](ImageFields& f) { f.payload_length = 0xFFFFFFFF; }, none,
       &key()},
      {"a changed payload byte", none, [](auto& b) { b[70] ^= 0x01; }, &key()},
      {"a changed trailer byte", none, [](auto& b) { b[b.size() - 65] ^= 0x80; }, &key()},
      {"a changed header byte", none, [](auto& b) { b[16] ^= 0x01; }, &key()},
      {"S not in canonical form", none, [](auto& b) { b.back() |= 0xE0; }, &key()},
      {"signed by another key", none, none, &other},
      {"the signed-image flag clear", [](ImageFields& f) { f.flags = 0x02; }, none, &key()},
      {"no header", none, [](auto& b) { b[0] = 'X'; }, &key()},
  };
  for (const Case& c : cases) {
    ImageFields f;
    c.fields(f);
    auto file = signed_image(f, *c.signer);
    // Runs after signing, so these edits are not covered by the signature, whereas those made
    // through the fields are.
    c.bytes(file);
    const auto image = verify_signed_firmware(file, public_key());
    // ASSERT rather than EXPECT, because the next lines read error(), which is there only when the
    // call failed.
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error().message, "e") << c.name;
    EXPECT_EQ(image.error().kind, ErrorKind::invalid_argument) << c.name;
  }
}

TEST(FirmwareFileInfo, ReadsTheHeaderWithoutVerifying) {
  testing::TempFiles files;
  ImageFields unsigned_flag;
  unsigned_flag.flags = 0;
  auto tampered = signed_image(unsigned_flag, key());
  // Byte 70 lies in the payload, past the 42-byte header, so the header fields still read back
  // unchanged.
  tampered[70] ^= 0xFF;  // a broken signature too: operation 14 reads only the header
  const auto info = read_firmware_file_info(files.write("image.Oum", tampered));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->version, "2.1.5");
  EXPECT_EQ(info->fw_version, 0x00020105u);
  EXPECT_EQ(info->product_id, 0x5751);

  const auto nameless = read_firmware_file_info(files.write("nameless.FMU", signed_image(smallest(), key())));
  ASSERT_TRUE(nameless);
  EXPECT_FALSE(nameless->version.has_value());
}

TEST(FirmwareFileInfo, RefusesOtherExtensionsAndUnreadableFiles) {
  testing::TempFiles files;
  const auto file = signed_image(ImageFields{}, key());
  // The content is a valid signed file each time, so only the name can cause the refusal. In
  // ".fmu" the dot starts a hidden name and gives no extension, and in "image.fmu.bak" the last
  // extension decides. "image.hex" is refused as well, although the update operation accepts HEX
  // files, since HEX has no such header to read.
  for (const char* name : {"image.bin", "image", ".fmu", "image.fmu.bak", "image.fm", "image.fmuu", "image.hex"}) {
    const auto info = read_firmware_file_info(files.write(name, file));
    ASSERT_FALSE(info) << name;
    EXPECT_EQ(info.error().message, "e");
  }
  EXPECT_FALSE(read_firmware_file_info("/nonexistent/image.fmu"));
  // One byte below the 105-byte minimum, under an accepted extension.
  EXPECT_FALSE(read_firmware_file_info(files.write("short.fmu", std::vector<std::uint8_t>(104, 0))));
}

TEST(FirmwareFileExtension, FollowsTheFileNameRules) {
  struct Case {
    const char* path;
    std::optional<std::string> extension;
  };
  // The text after the last dot of the final path component counts, in lower case. A trailing
  // slash is ignored and a dot in a folder name does not count. "image." has an empty extension
  // while "image" has none, and the optional keeps the two apart. The byte 0xFF never occurs in
  // UTF-8, so that extension is refused as text.
  const Case cases[] = {
      {"/a/b/image.FMU", "fmu"},
      {"image.tar.Hex", "hex"},
      {"image.", ""},
      {"image", std::nullopt},
      {".hidden", std::nullopt},
      {"..", std::nullopt},
      {"/a/b.d/image", std::nullopt},
      {"/a/..", std::nullopt},
      {"/a/image.oum/", "oum"},
      {"image.\xFF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(firmware_file_extension(c.path), c.extension) << c.path;
}

TEST(FirmwareKeySetting, RefusesAnythingButAUsableKey) {
  // The hexadecimal text from public_hex must decode to the same 32 bytes.
  const auto good = parse_firmware_key(key().public_hex());
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(*good, public_key());

  for (const char* text : {"", "  "}) {
    const auto missing = parse_firmware_key(text);
    ASSERT_FALSE(missing);
    // The message has to name the environment variable, so that whoever starts the program can
    // tell which setting to fix.
    EXPECT_NE(missing.error().message.find("OSKELO_FIRMWARE_PUBLIC_KEY"), std::string::npos);
  }
  // The first two rows have the wrong length. The other three have the full 64 characters, so they
  // get past a length check and must be refused for their digits or for the point they encode.
  const std::string bad[] = {
      key().public_hex().substr(1),               // 63 digits
      key().public_hex() + "00",                  // 33 bytes
      std::string(63, '0') + "g",                 // not hexadecimal
      std::string(64, '0'),                       // a point of small order
      std::string(64, 'f'),                       // no point of the curve
  };
  for (const std::string& text : bad) {
    const auto r = parse_firmware_key(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().message.find("OSKELO_FIRMWARE_PUBLIC_KEY"), std::string::npos);
  }
}

}  // namespace
}  // namespace oskelo::dfu_family
