// UBOOT command blocks, the CRC of write data and the parsing of the loader's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt730/uboot_commands.h"

namespace oskelo::kt730 {
namespace {

using Block = std::vector<std::uint8_t>;
Block block(const Cdb& c) { return Block(c.begin(), c.end()); }
Block padded(Block head) {
  head.resize(16, 0xFF);
  return head;
}

TEST(Kt730Uboot, CommandBlocksAreBigEndianAndPaddedWithFF) {
  const std::uint8_t data[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  struct Case {
    const char* name;
    Cdb cdb;
    Block expected;
  } cases[] = {
      {"erase_block", uboot_erase_block(0x00012345), padded({0xFB, 0x00, 0x00, 0x01, 0x23, 0x45})},
      {"erase_sector", uboot_erase_sector(0x11000), padded({0xFB, 0x01, 0x00, 0x01, 0x10, 0x00})},
      {"write_flash", uboot_write_flash(0x01020304, data),
       padded({0xFB, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x09, 0x00, 0xC3, 0x31})},
      {"write_ram", uboot_write_ram(0x2200, data),
       padded({0xFB, 0x06, 0x00, 0x00, 0x22, 0x00, 0x00, 0x09, 0x00, 0xC3, 0x31})},
      {"jump", uboot_jump(), padded({0xFB, 0x08, 0x00, 0x00, 0x20, 0x00, 0x00, 0x81})},
      {"get_id", uboot_get_id(), padded({0xFC, 0x0A})},
      {"run_app", uboot_run_app(), padded({0xFC, 0x0C, 0x00, 0x00, 0x00, 0x01})},
      {"query", uboot_query(), padded({0xFC, 0x14})},
      {"read_flash", uboot_read_flash(0x7FFF0, 0x1234), padded({0xFD, 0x05, 0x00, 0x07, 0xFF, 0xF0, 0x12, 0x34})},
  };
  for (const Case& c : cases) EXPECT_EQ(block(c.cdb), c.expected) << c.name;
}

TEST(Kt730Uboot, AnswersAreReadOnlyWhenTheyEchoTheirCommand) {
  const Block id{0xFC, 0x0A, 0x07, 0x00, 0x13, 0x40, 0x85, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  auto parsed = parse_uboot_id(id);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->device_type, 7);
  EXPECT_EQ(parsed->flash_id, 0x00854013u);
  EXPECT_FALSE(parse_uboot_id(Block{0xFC, 0x0B, 7, 0, 0x13, 0, 0, 0}));
  EXPECT_FALSE(parse_uboot_id(Block{0xFC, 0x0A, 7}));

  EXPECT_EQ(parse_uboot_query(Block{0xFC, 0x14, 0x00, 0x00, 0x10, 0x00}), 0x1000u);
  EXPECT_FALSE(parse_uboot_query(Block{0xFC, 0x0A, 0x00, 0x00, 0x10, 0x00}));
}

TEST(Kt730Uboot, InquiryNamesAreTrimmedAndBadBytesReplaced) {
  Block answer(36, ' ');
  const std::string vendor = "QJ", product = "UBOOT\xFF" "1.00";
  std::copy(vendor.begin(), vendor.end(), answer.begin() + 8);
  std::copy(product.begin(), product.end(), answer.begin() + 16);
  auto names = parse_inquiry(answer);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->vendor, "QJ");
  EXPECT_EQ(names->product, "UBOOT\xEF\xBF\xBD" "1.00");
  EXPECT_FALSE(parse_inquiry(Block(20, ' ')));
}

}  // namespace
}  // namespace oskelo::kt730
