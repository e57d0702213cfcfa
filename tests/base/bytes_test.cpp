// CRC-32, CRC-16 and the little-endian field helpers.
#include "base/bytes.h"
#include "base/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace oskelo {
namespace {

TEST(Crc32, IsTheZlibOne) {
  const std::string text = "123456789";
  EXPECT_EQ(crc32_of(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926u);
  EXPECT_EQ(crc32_of({}), 0u);
}

TEST(Crc16, IsTheXmodemVariant) {
  const std::string text = "123456789";
  EXPECT_EQ(crc16_xmodem(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0x31C3);
  EXPECT_EQ(crc16_xmodem({}), 0u);
}

TEST(LittleEndian, FieldsRoundTripLeastSignificantByteFirst) {
  Bytes b{0xAA};
  put_u16le(b, 0x1234);
  put_u32le(b, 0xCAFEF00D);
  EXPECT_EQ(b, (Bytes{0xAA, 0x34, 0x12, 0x0D, 0xF0, 0xFE, 0xCA}));
  EXPECT_EQ(get_u16le(b, 1), 0x1234);
  EXPECT_EQ(get_u32le(b, 3), 0xCAFEF00Du);
}

}  // namespace
}  // namespace oskelo
