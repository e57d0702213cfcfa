// The SysEx assembler with a header test of its own: which messages it keeps, the real-time
// rule, and the cap that bounds what a lost F7 can make it hold.
#include "sysex/assembler.h"
#include "sysex/pack7.h"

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

// Any status byte but a real-time one ends the message being assembled: a message that lost its
// F7 is dropped, never joined to what follows, and an F0 always starts afresh.
TEST(Assembler, AStatusByteEndsTheMessageBeingAssembled) {
  const Bytes mine{0xF0, 0x7D, 0x01, 0x05, 0xF7};
  struct Case {
    const char* what;
    std::vector<Bytes> deliveries;
    std::vector<Bytes> want;
  };
  const Case cases[] = {
      {"a truncated message before the next one", {{0xF0, 0x7D, 0x01, 0x09}, mine}, {mine}},
      {"the next start inside one delivery", {{0xF0, 0x7D, 0x01, 0x09, 0xF0, 0x7D, 0x01, 0x05, 0xF7}}, {mine}},
      {"a note-on inside a message", {{0xF0, 0x7D, 0x01, 0x90, 0x40, 0x7F, 0xF7}, mine}, {mine}},
      {"a song-position status inside a message", {{0xF0, 0x7D, 0x01, 0xF2, 0x05, 0xF7}}, {}},
      {"a real-time byte inside a message", {{0xF0, 0x7D, 0xFA, 0x01, 0x05, 0xF7}}, {mine}},
  };
  for (const Case& c : cases) {
    Assembler a(&ours);
    EXPECT_EQ(assemble(a, c.deliveries), c.want) << c.what;
    EXPECT_EQ(a.pending(), 0u) << c.what;
  }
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
  const std::size_t packed = sysex_pack_7in8(Bytes(8 + 65535, 0xFF)).size();
  EXPECT_EQ(6 + packed, 74913u);
  EXPECT_GE(kMaxMessageBytes, 3 * (6 + packed));
}

}  // namespace
}  // namespace oskelo::sysex
