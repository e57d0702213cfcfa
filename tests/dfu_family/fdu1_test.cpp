// FDU1 packets and replies as bytes.
#include <gtest/gtest.h>

#include <vector>

#include "dfu_family/fdu1.h"

namespace oskelo::dfu_family {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The header is 12 bytes: four of magic, the command at byte 4, a two-byte length at byte 6 and a
// four-byte offset at byte 8. An empty payload leaves the length 0, and 0x00012345 goes out low
// byte first as 45 23 01 00.
TEST(Fdu1Packet, HeaderFieldsAreLittleEndian) {
  const auto p = fdu1_packet(Fdu1Command::kBegin, {}, 0x00012345);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Bytes{'F', 'D', 'U', '1', 1, 0, 0, 0, 0x45, 0x23, 0x01, 0x00}));
}

TEST(Fdu1Packet, AShortLastBlockIsPaddedButCountsItsOwnLength) {
  const Bytes block{0x7E};
  const auto p = fdu1_packet(Fdu1Command::kData, block, 2048, true, 2048);
  ASSERT_TRUE(p);
  // 12 header bytes plus the one payload byte padded to 2048.
  ASSERT_EQ(p->size(), 2060u);
  EXPECT_EQ((*p)[4], 2);
  EXPECT_EQ((*p)[6], 1);  // the unpadded length
  EXPECT_EQ((*p)[7], 0);
  // 2048 is 0x0800, so its only non-zero byte is the second of the offset field.
  EXPECT_EQ((*p)[9], 0x08);  // offset 2048
  EXPECT_EQ((*p)[12], 0x7E);
  for (std::size_t i = 13; i < p->size(); ++i) ASSERT_EQ((*p)[i], 0) << i;

  const auto unpadded = fdu1_packet(Fdu1Command::kData, block, 0);
  ASSERT_TRUE(unpadded);
  EXPECT_EQ(unpadded->size(), 13u);
}

TEST(Fdu1Packet, APayloadLongerThanItsPaddingIsRefused) {
  const Bytes block(2049, 0);
  EXPECT_FALSE(fdu1_packet(Fdu1Command::kData, block, 0, true, 2048));
  EXPECT_TRUE(fdu1_packet(Fdu1Command::kData, block, 0, true, 2049));
  // The length field has two bytes, so 65535 is the most it can carry, with or without padding.
  EXPECT_FALSE(fdu1_packet(Fdu1Command::kData, Bytes(70000, 0), 0));  // more than the length field holds
}

TEST(Fdu1Reply, OnlyTwelveBytesWithTheMagicAreAReply) {
  // Bytes 6 and 7 hold arbitrary values to show that they do not affect decoding. The value starts
  // at byte 8, low byte first: 01 08 00 00 is 0x0801, or 2049.
  const Bytes good{'F', 'D', 'U', '1', 2, 0, 0xAA, 0xBB, 0x01, 0x08, 0x00, 0x00};
  const auto r = decode_fdu1_reply(good);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, 2);
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->value, 2049u);

  EXPECT_FALSE(decode_fdu1_reply(Bytes(good.begin(), good.end() - 1)));
  Bytes other = good;
  other[3] = '2';
  EXPECT_FALSE(decode_fdu1_reply(other));
}

}  // namespace
}  // namespace oskelo::dfu_family
