// The KT730 frame codec: request bytes, what counts as a reply, sequence numbers and the
// time-out text.
#include <gtest/gtest.h>

#include "kt730/frame.h"

namespace oskelo::kt730 {
namespace {

// A reply frame with a correct checksum over bytes 4 .. before the checksum.
Bytes reply_frame(std::uint8_t cmd, std::uint8_t seq, std::uint8_t status, const Bytes& data) {
  Bytes f{0xF0, 0x7D, 0x4B, 0x54, 0x01, cmd, seq, status};
  for (std::uint8_t b : data) f.push_back(b);
  f.push_back(kt730_checksum(ByteView(f).subspan(4)));
  f.push_back(0xF7);
  return f;
}

TEST(Kt730Frame, EncodesRequestsWithSevenBitBytesAndChecksum) {
  struct Case {
    const char* name;
    std::uint8_t cmd, seq;
    Bytes payload;
    Bytes expected;
  } cases[] = {
      {"get_info", 0x02, 1, {}, {0xF0, 0x7D, 0x4B, 0x54, 0x01, 0x02, 0x01, 0x7C, 0xF7}},
      {"payload_ff_masked", 0x10, 2, {0xFF}, {0xF0, 0x7D, 0x4B, 0x54, 0x01, 0x10, 0x02, 0x7F, 0x6E, 0xF7}},
      {"command_masked", 0x82, 1, {}, {0xF0, 0x7D, 0x4B, 0x54, 0x01, 0x02, 0x01, 0x7C, 0xF7}},
      // 1 + 0x7F + 0x7F + 0x7F = 0x17E: the checksum wraps to 2.
      {"sum_wraps", 0x7F, 0x7F, {0x7F}, {0xF0, 0x7D, 0x4B, 0x54, 0x01, 0x7F, 0x7F, 0x7F, 0x02, 0xF7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kt730_sysex_encode(c.cmd, c.seq, c.payload), c.expected) << c.name;
  }
}

TEST(Kt730Frame, DecodesOnlyWellFormedReplies) {
  const Bytes good = reply_frame(0x20, 5, 0, {1, 2, 3});
  auto ok = kt730_sysex_decode(good);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->cmd, 0x20);
  EXPECT_EQ(ok->seq, 5);
  EXPECT_EQ(ok->status, 0);
  EXPECT_EQ(ok->data, (Bytes{1, 2, 3}));

  const auto empty = kt730_sysex_decode(reply_frame(0x01, 1, 4, {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->data.empty());
  EXPECT_EQ(empty->status, 4);

  const auto altered = [&](auto&& change) {
    Bytes f = good;
    change(f);
    return f;
  };
  struct Bad {
    const char* name;
    Bytes frame;
  } bad[] = {
      // A request-sized frame: valid header and checksum, but no status byte.
      {"nine_bytes", kt730_sysex_encode(0x02, 1, {})},
      {"wrong_manufacturer", altered([](Bytes& f) { f[1] = 0x7E; })},
      {"wrong_letters", altered([](Bytes& f) { f[3] = 'X'; })},
      {"wrong_protocol", altered([](Bytes& f) { f[4] = 0x02; })},
      {"no_end", altered([](Bytes& f) { f.back() = 0x00; })},
      {"bad_checksum", altered([](Bytes& f) { f[f.size() - 2] ^= 1; })},
      {"checksum_bit7_set", altered([](Bytes& f) { f[f.size() - 2] |= 0x80; })},
      {"data_changed", altered([](Bytes& f) { f[9] = 9; })},
  };
  for (const Bad& b : bad) {
    auto r = kt730_sysex_decode(b.frame);
    ASSERT_FALSE(r) << b.name;
    EXPECT_EQ(r.error().message, "e") << b.name;
  }
}

TEST(Kt730Frame, SequenceNumbersRunOneTo127AndNeverZero) {
  std::atomic<std::uint32_t> counter{0};
  EXPECT_EQ(kt730_next_seq(counter), 1);
  EXPECT_EQ(kt730_next_seq(counter), 2);
  counter = 126;
  EXPECT_EQ(kt730_next_seq(counter), 127);
  EXPECT_EQ(kt730_next_seq(counter), 1);
  counter = 127 * 1000 + 126;
  EXPECT_EQ(kt730_next_seq(counter), 127);
}

TEST(Kt730Frame, TimeoutTextNamesCommandAndSequenceInUpperCaseHex) {
  EXPECT_EQ(kt730_timeout_text(0x10, 0x2A), "Timed out waiting for KT730 response (cmd=0x10, seq=0x2A)");
  EXPECT_EQ(kt730_timeout_text(0x0A, 0x7F), "Timed out waiting for KT730 response (cmd=0x0A, seq=0x7F)");
}

}  // namespace
}  // namespace oskelo::kt730
