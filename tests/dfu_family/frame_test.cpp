// The link's frames: packing lengths and bits, and how a queued message is judged against the
// request that waits for it.
#include <gtest/gtest.h>

#include "dfu_family/frame.h"

namespace oskelo::dfu_family {
namespace {

// A reply frame built by hand: header, command, the packed message bytes as given, F7.
Bytes raw_frame(std::uint8_t command, Bytes packed) {
  Bytes f{0xF0, 0x7D, 'Q', 'J', command};
  for (std::uint8_t b : packed) f.push_back(b);  // byte by byte: GCC 12 warns falsely on inserts
  f.push_back(0xF7);
  return f;
}

TEST(DfuFamilyFrame, PackedLengthIsOnePrefixPerGroupOfSeven) {
  struct Case {
    std::size_t payload;
    std::size_t frame;
  };
  for (const Case c : {Case{0, 6}, Case{1, 8}, Case{6, 13}, Case{7, 14}, Case{8, 16}, Case{14, 22}, Case{15, 24},
                       Case{69, 6 + 69 + 10}}) {
    const Bytes payload(c.payload, 0x55);
    EXPECT_EQ(dfu_family_link_frame(0x10, payload).size(), c.frame) << c.payload << " payload bytes";
  }
}

TEST(DfuFamilyFrame, TopBitsRideInThePrefix) {
  EXPECT_EQ(dfu_family_link_frame(0x01, {}), (Bytes{0xF0, 0x7D, 'Q', 'J', 0x01, 0xF7}));
  // 0x80 at the second place: prefix bit 1, and 0x00 on the wire.
  EXPECT_EQ(dfu_family_link_frame(0x03, Bytes{0x01, 0x80, 0xFF}),
            (Bytes{0xF0, 0x7D, 'Q', 'J', 0x03, 0x06, 0x01, 0x00, 0x7F, 0xF7}));
  // Eight bytes: the eighth starts a group of its own.
  EXPECT_EQ(dfu_family_link_frame(0x02, Bytes{0, 0, 0, 0, 0, 0, 0x81, 0x82}),
            (Bytes{0xF0, 0x7D, 'Q', 'J', 0x02, 0x40, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0x02, 0xF7}));
}

TEST(DfuFamilyFrame, RepliesRoundTripThroughTheDecoder) {
  // A device packs 7F, command, status and data the same way the host packs payloads.
  const Bytes data{0x80, 0x00, 0xFF, 0x7F, 0x01, 0x02, 0x03, 0x04, 0xC0};
  Bytes message{0x7F, 0x10, 0x00};
  message.insert(message.end(), data.begin(), data.end());
  Bytes frame = dfu_family_link_frame(0x10, message);
  const auto got = match_dfu_family_reply(frame, 0x10);
  ASSERT_TRUE(got && got->ok());
  EXPECT_EQ((*got)->status, 0);
  EXPECT_EQ((*got)->data, data);
}

TEST(DfuFamilyFrame, MessagesThatAreNotTheReplyAreDiscardedOrRefused) {
  enum Verdict { kDiscard, kRefuse, kAccept };
  struct Case {
    const char* what;
    Bytes message;
    Verdict verdict;
  };
  const std::vector<Case> cases{
      {"another command", raw_frame(0x11, {0x00, 0x7F, 0x11, 0x00}), kDiscard},
      {"another maker", Bytes{0xF0, 0x7E, 'Q', 'J', 0x10, 0x00, 0x7F, 0x10, 0x00, 0xF7}, kDiscard},
      {"header only", Bytes{0xF0, 0x7D, 'Q', 'J', 0xF7}, kDiscard},
      {"no end byte", Bytes{0xF0, 0x7D, 'Q', 'J', 0x10, 0x00, 0x7F, 0x10, 0x00}, kDiscard},
      {"six bytes", raw_frame(0x10, {}), kRefuse},
      {"seven bytes, too short a message", raw_frame(0x10, {0x00}), kRefuse},
      {"no reply marker", raw_frame(0x10, {0x00, 0x7E, 0x10, 0x00}), kRefuse},
      {"message names another command", raw_frame(0x10, {0x00, 0x7F, 0x11, 0x00}), kRefuse},
      {"marker, command and status only", raw_frame(0x10, {0x00, 0x7F, 0x10, 0x05}), kAccept},
  };
  for (const Case& c : cases) {
    const auto got = match_dfu_family_reply(c.message, 0x10);
    const Verdict verdict = !got ? kDiscard : got->ok() ? kAccept : kRefuse;
    EXPECT_EQ(verdict, c.verdict) << c.what;
    if (verdict == kRefuse) {
      EXPECT_EQ(got->error().message, "e") << c.what;
    }
    if (verdict == kAccept) {
      EXPECT_EQ((*got)->status, 5);
      EXPECT_TRUE((*got)->data.empty());
    }
  }
}

}  // namespace
}  // namespace oskelo::dfu_family
