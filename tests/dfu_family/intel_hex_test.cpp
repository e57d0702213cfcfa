// The Intel HEX reader over small files, one behaviour per row.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dfu_family/intel_hex.h"
#include "firmware_fixtures.h"

namespace oskelo::dfu_family {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One record line with its checksum.
std::string rec(std::uint8_t type, std::uint16_t address, const Bytes& data) {
  std::string line = ":";
  char buf[8];
  std::uint8_t sum = 0;
  const auto put = [&](std::uint8_t b) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
    sum = static_cast<std::uint8_t>(sum + b);
  };
  put(static_cast<std::uint8_t>(data.size()));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address));
  put(type);
  for (const std::uint8_t b : data) put(b);
  put(static_cast<std::uint8_t>(-sum));
  return line + "\n";
}

const std::string kEof = ":00000001FF\n";

struct Expect {
  std::uint32_t base;
  Bytes bytes;
};

struct Case {
  const char* name;
  std::string text;
  std::optional<Expect> expect;  // none: refused with "e"
};

std::vector<Case> cases() {
  const Bytes ab{0xAA, 0xBB};
  return {
      {"one record", rec(0, 0x0100, {1, 2, 3, 4}) + kEof, Expect{0x100, {1, 2, 3, 4}}},
      {"no end-of-file record: read to the end", rec(0, 0x10, ab), Expect{0x10, ab}},
      {"lines after the end of file are ignored", rec(0, 0, ab) + kEof + "garbage\n" + rec(0, 8, ab),
       Expect{0, ab}},
      {"a gap reads as 0xFF", rec(0, 0, {1}) + rec(0, 3, {2}) + kEof, Expect{0, {1, 0xFF, 0xFF, 2}}},
      {"an overlapping later record wins", rec(0, 0, {1, 2, 3, 4}) + rec(0, 1, {9, 9}) + kEof,
       Expect{0, {1, 9, 9, 4}}},
      {"an overlapping earlier record wins nothing", rec(0, 1, {9, 9}) + rec(0, 0, {1, 2, 3, 4}) + kEof,
       Expect{0, {1, 2, 3, 4}}},
      {"a zero-length record lowers the base", rec(0, 0x20, ab) + rec(0, 0x1E, {}) + kEof,
       Expect{0x1E, {0xFF, 0xFF, 0xAA, 0xBB}}},
      {"extended linear address", rec(4, 0, {0x08, 0x00}) + rec(0, 0x4000, ab) + kEof,
       Expect{0x08004000, ab}},
      {"extended segment address", rec(2, 0, {0x10, 0x00}) + rec(0, 0x0002, ab) + kEof,
       Expect{0x10002, ab}},
      {"types 3 and 5 are skipped", rec(3, 0, {0, 0, 0, 0}) + rec(5, 0, {0, 0, 0, 1}) + rec(0, 0, ab) + kEof,
       Expect{0, ab}},
      {"lower-case digits, CRLF, blanks and blank lines",
       "\n  :02000000aabb99\r\n\r\n\t:00000001ff  \r\n", Expect{0, ab}},
      {"characters after the checksum are ignored", ":02000000AABB99 ; comment\n" + kEof, Expect{0, ab}},
      {"an extended address with one byte", rec(4, 0, {0x08}) + rec(0, 0, ab) + kEof, std::nullopt},
      {"a segment address with one byte", rec(2, 0, {0x10}) + rec(0, 0, ab) + kEof, std::nullopt},
      {"a wrong checksum", ":02000000AABB98\n" + kEof, std::nullopt},
      {"a line without a colon", "02000000AABB99\n", std::nullopt},
      {"a line shorter than a record", ":000000\n", std::nullopt},
      {"a line shorter than its count", ":04000000AABB99\n", std::nullopt},
      {"a character that is not hexadecimal", ":02000000AAXB99\n", std::nullopt},
      {"a non-ASCII character inside a record", ":02000000AA\xC3\xA9" "99\n", std::nullopt},
      {"no data record", kEof, std::nullopt},
      {"an empty file", "", std::nullopt},
      {"data past the 32-bit address space", rec(4, 0, {0xFF, 0xFF}) + rec(0, 0xFFFE, {1, 2, 3}) + kEof,
       std::nullopt},
      // Two one-byte records at the ends of the address space would make a 4 GiB image.
      {"records 4 GiB apart", rec(0, 0, {1}) + rec(4, 0, {0xFF, 0xFF}) + rec(0, 0xFFF0, {2}) + kEof, std::nullopt},
      {"records just over the image limit apart",
       rec(0, 0, {1}) + rec(4, 0, {0x04, 0x00}) + rec(0, 0, {2}) + kEof, std::nullopt},
  };
}

TEST(IntelHex, Records) {
  for (const Case& c : cases()) {
    const auto image = parse_intel_hex_text(c.text);
    if (!c.expect) {
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(image.error().message, "e") << c.name;
      continue;
    }
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->base_address, c.expect->base) << c.name;
    EXPECT_EQ(image->bytes, c.expect->bytes) << c.name;
  }
}

// The widest image a file may make: its last byte lies at kMaxHexImageBytes - 1 from the lowest.
TEST(IntelHex, WidestImage) {
  static_assert(kMaxHexImageBytes == std::size_t{0x400} << 16);
  const auto image = parse_intel_hex_text(rec(0, 0, {1}) + rec(4, 0, {0x03, 0xFF}) + rec(0, 0xFFFF, {2}) + kEof);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->bytes.size(), kMaxHexImageBytes);
  EXPECT_EQ(image->bytes.front(), 1);
  EXPECT_EQ(image->bytes[1], 0xFF);
  EXPECT_EQ(image->bytes.back(), 2);
}

TEST(IntelHex, FromAFile) {
  testing::TempFiles files;
  const auto image = parse_intel_hex(files.write("image.hex", rec(0, 4, {7, 8}) + kEof));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->base_address, 4u);
  EXPECT_EQ(image->bytes, (Bytes{7, 8}));
  EXPECT_FALSE(parse_intel_hex(files.write("bad.hex", ":02000000AABB99\n\xFF\n")));  // not UTF-8
  EXPECT_FALSE(parse_intel_hex("/nonexistent/image.hex"));
}

}  // namespace
}  // namespace oskelo::dfu_family
