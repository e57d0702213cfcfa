// The SysEx assembler with a header test of its own: which messages it keeps, the real-time
// rule, and the cap that bounds what a lost F7 can make it hold.
#include "sysex/assembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace oskelo::sysex {
namespace {

// A header test as a family would write one: its maker byte 0x7D and a type byte 0x01.
bool ours(ByteView m) { return m.size() >= 4 && m[1] == 0x7D && m[2] == 0x01; }

std::vector<Bytes> assemble(Assembler& a, const std::vector<Bytes>& deliveries) {
  std::vector<Bytes> got;
  for (const Bytes& d : deliveries) a.feed(d, [&](const Bytes& m) { got.push_back(m); });
  return got;
}

TEST(Assembler, KeepsWhatTheHeaderTestKeepsAndDropsRealTimeBytes) {
  const Bytes mine{0xF0, 0x7D, 0x01, 0x05, 0xF7};
  Assembler a(&ours);
  const auto got = assemble(a, {{0xF0, 0x7E, 0x01, 0x05, 0xF7},            // another maker
                                {0xF0, 0x7D, 0xF8, 0x01, 0xFE, 0x05, 0xF7},  // clock, active sensing inside
                                {0x90, 0x40, 0x7F},                           // a note outside any message
                                mine});
  EXPECT_EQ(got, (std::vector<Bytes>{mine, mine}));
}

TEST(Assembler, AMessageLongerThanTheCapIsDroppedAndTheNextOneStillComes) {
  constexpr std::size_t kCap = 16;
  const Bytes fits{0xF0, 0x7D, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xF7};  // exactly the cap
  ASSERT_EQ(fits.size(), kCap);
  Bytes runaway{0xF0, 0x7D, 0x01};  // its F7 was lost
  runaway.resize(1000, 0x11);
  Assembler a(&ours, kCap);
  std::vector<Bytes> got;
  for (std::size_t i = 0; i < runaway.size(); ++i) {
    a.feed(ByteView(runaway).subspan(i, 1), [&](const Bytes& m) { got.push_back(m); });
    ASSERT_LE(a.pending(), kCap) << i;
  }
  // The runaway's tail and F7 are ignored; the next message is whole again.
  const auto after = assemble(a, {{0x11, 0x12, 0xF7}, fits});
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(after, std::vector<Bytes>{fits});
  // A start byte that arrives just as the cap is reached begins the next message.
  Bytes full{0xF0, 0x7D, 0x01};
  full.resize(kCap, 0x22);
  EXPECT_EQ(assemble(a, {full, fits}), std::vector<Bytes>{fits});
}

TEST(Assembler, TheDefaultCapHoldsTheLongestHubFrame) {
  // A hub reply with a 65535-byte payload: 6 envelope bytes around 8 + 65535 bytes packed.
  const std::size_t body = 8 + 65535;
  EXPECT_GE(kMaxMessageBytes, 6 + body + (body + 6) / 7);
}

}  // namespace
}  // namespace oskelo::sysex
