// 7-in-8 packing: layouts, the inverse, every length.
#include "sysex/pack7.h"

#include <gtest/gtest.h>

#include <random>

namespace oskelo::sysex {
namespace {

TEST(SysexPacking, GroupsOfSevenCarryTheirTopBitsInAPrefix) {
  struct Case {
    Bytes in;
    Bytes packed;
  };
  // Bit i of a prefix is the top bit of byte i in its group: 0x80, 0x01, 0xFF set bits 0 and 2, so
  // the prefix is 0x05. The eighth byte of the last case opens a second group with its own prefix.
  const Case cases[] = {
      {{}, {}},
      {{1, 2, 3, 4, 5, 6, 7}, {0x00, 1, 2, 3, 4, 5, 6, 7}},
      {{0x80, 0x01, 0xFF}, {0x05, 0x00, 0x01, 0x7F}},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, {0x7F, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sysex_pack_7in8(c.in), c.packed);
    EXPECT_EQ(sysex_unpack_7in8(c.packed), c.in);
  }
}

TEST(SysexPacking, UnpackKeepsSetDataBitsAndIgnoresALoneTrailingPrefix) {
  EXPECT_EQ(sysex_unpack_7in8(Bytes{0x00, 0x81}), (Bytes{0x81}));
  EXPECT_EQ(sysex_unpack_7in8(Bytes{0x01, 0x10}), (Bytes{0x90}));
  EXPECT_EQ(sysex_unpack_7in8(Bytes{0x7F}), Bytes{});
}

TEST(SysexPacking, RoundTripsEveryLength) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 300; ++n) {
    Bytes in(n);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    const Bytes packed = sysex_pack_7in8(in);
    // One prefix for each started group of up to seven: 8 bytes give 8 + 2 = 10, and an empty
    // input gives 0.
    ASSERT_EQ(packed.size(), n + (n + 6) / 7);
    for (auto b : packed) ASSERT_LT(b, 0x80);
    ASSERT_EQ(sysex_unpack_7in8(packed), in);
  }
}

}  // namespace
}  // namespace oskelo::sysex
