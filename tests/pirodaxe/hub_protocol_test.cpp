// Hub frames: layouts, limits and refusals, and the hub's instance of the SysEx assembler.
#include "pirodaxe/hub_protocol.h"

#include "sysex/assembler.h"
#include "sysex/pack7.h"

#include <gtest/gtest.h>

#include <random>

namespace oskelo::pirodaxe {
namespace {

// Wraps a raw message in the outer frame: F0 7D 'P' 'X', the kind byte, the packed message and F7.
// Packing is needed because a data byte inside a SysEx may not have its top bit set. The message
// goes in as given, so a test can pass a length field that does not match.
Bytes reply_frame(const Bytes& message, std::uint8_t kind = kHubKindReply) {
  Bytes f{0xF0, 0x7D, 'P', 'X', kind};
  const Bytes packed = sysex::sysex_pack_7in8(message);
  f.insert(f.end(), packed.begin(), packed.end());
  f.push_back(0xF7);
  return f;
}

// Five outer header bytes, eight packed bytes and F7 make fourteen. The seven message bytes become
// eight because a byte for their top bits, here 0, goes first. The 16-bit fields are sent low byte
// first, so sequence 0x0102 appears as 0x02, 0x01.
TEST(HubFrame, EmptyRequestIsFourteenBytes) {
  auto frame = hub_frame_encode(0x0102, HUB_CMD_RUNTIME_SNAPSHOT, {});
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (Bytes{0xF0, 0x7D, 'P', 'X', 0x70, 0x00, 2, 0x02, 0x01, 0x63, 0x00, 0, 0, 0xF7}));
}

TEST(HubFrame, PayloadLimitIsSixteenBits) {
  EXPECT_TRUE(hub_frame_encode(1, 0x43, Bytes(65535, 0x55)));
  // In a 16-bit field a length of 65536 would wrap to 0, so the encoder has to refuse it.
  auto over = hub_frame_encode(1, 0x43, Bytes(65536, 0x55));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "e");
}

TEST(HubFrame, DecodesAReply) {
  // The reply header takes eight bytes: version, sequence, command, status and length. The length
  // 3, 0 covers the three payload bytes that follow.
  const Bytes msg{2, 0x34, 0x12, 0x41, 0x00, 6, 3, 0, 0xAA, 0xBB, 0xCC};
  auto reply = hub_frame_decode(reply_frame(msg));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->seq, 0x1234);
  EXPECT_EQ(reply->command, 0x41);
  EXPECT_EQ(reply->status, 6);
  EXPECT_EQ(reply->payload, (Bytes{0xAA, 0xBB, 0xCC}));
}

TEST(HubFrame, RefusesMalformedReplies) {
  const Bytes good{2, 1, 0, 0x64, 0, 0, 1, 0, 1};
  Bytes no_end = reply_frame(good);
  no_end.pop_back();
  Bytes other_maker = reply_frame(good);
  other_maker[1] = 0x7E;
  const Bytes cases[] = {
      reply_frame({2, 1, 0, 0x64, 0, 0, 2, 0, 1}),     // length field says one byte more
      reply_frame({2, 1, 0, 0x64, 0, 0, 0, 0, 1}),     // one byte more than its length field
      reply_frame({3, 1, 0, 0x64, 0, 0, 1, 0, 1}),     // another version
      reply_frame({2, 1, 0, 0x64, 0, 0, 0}),           // shorter than a reply header
      reply_frame(good, kHubKindEvent),                // an event
      no_end,
      other_maker,
      {0xF0, 0x7D, 'P', 'X', 0xF7},
  };
  for (const Bytes& c : cases) EXPECT_FALSE(hub_frame_decode(c)) << ::testing::PrintToString(c);
  // The unaltered frame has to decode, or the refusals above could all come from one mistake in
  // the shared bytes.
  EXPECT_TRUE(hub_frame_decode(reply_frame(good)));
}

TEST(HubFrame, EventDecoderChecksTheEventLayout) {
  // An event header is five bytes: version, id and length, without the sequence and status of a
  // reply. The four-byte message below is therefore one byte too short.
  auto ev = hub_event_message_decode(reply_frame({2, 0x62, 0, 2, 0, 9, 8}, kHubKindEvent));
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->id, 0x62);
  EXPECT_EQ(ev->payload, (Bytes{9, 8}));
  EXPECT_FALSE(hub_event_message_decode(reply_frame({2, 0x62, 0, 3, 0, 9, 8}, kHubKindEvent)));
  EXPECT_FALSE(hub_event_message_decode(reply_frame({2, 0x62, 0, 2, 0, 9, 8}, kHubKindReply)));
  EXPECT_FALSE(hub_event_message_decode(reply_frame({2, 0x62, 0, 0}, kHubKindEvent)));
}


TEST(HubAssembler, ReassemblesHubMessagesFromAnyDeliveries) {
  const Bytes hub{0xF0, 0x7D, 'P', 'X', 0x71, 0x00, 0x02, 0xF7};
  const auto with = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Bytes> deliveries;
    std::size_t messages;
  };
  const Case cases[] = {
      {"whole", {hub}, 1},
      {"one byte at a time", {{0xF0}, {0x7D}, {'P'}, {'X'}, {0x71}, {0x00}, {0x02}, {0xF7}}, 1},
      {"split in three", {{0xF0, 0x7D}, {'P', 'X', 0x71}, {0x00, 0x02, 0xF7}}, 1},
      {"clock and active sensing inside", {{0xF0, 0xF8, 0x7D, 'P', 0xFE, 'X', 0x71, 0x00, 0x02, 0xF8, 0xF7}}, 1},
      {"real-time bytes between", {{0xF8, 0xFE}, hub, {0xFF}, hub}, 2},
      {"stray bytes before", {with({{0x90, 0x40, 0x7F, 0x01}, hub})}, 1},
      {"another maker, then ours", {with({{0xF0, 0x7E, 0x00, 0x01, 0x02, 0xF7}, hub})}, 1},
      {"wrong hub header, then ours", {with({{0xF0, 0x7D, 'P', 'Y', 0x71, 0x00, 0xF7}, hub})}, 1},
      {"too short to be a frame", {{0xF0, 0x7D, 'P', 'X', 0xF7}}, 0},
      {"empty delivery", {{}}, 0},
      {"no end yet", {{0xF0, 0x7D, 'P', 'X', 0x71}}, 0},
  };
  for (const Case& c : cases) {
    // A new assembler per case keeps an unfinished frame out of the next one. Within a case it is
    // kept across deliveries, which is what joins split frames.
    sysex::Assembler a{&has_hub_header};
    std::vector<Bytes> got;
    for (const Bytes& d : c.deliveries) a.feed(d, [&](const Bytes& m) { got.push_back(m); });
    ASSERT_EQ(got.size(), c.messages) << c.what;
    // Comparing with the plain frame also proves that real-time bytes inside it were removed.
    for (const Bytes& m : got) EXPECT_EQ(m, hub) << c.what;
  }
}

}  // namespace
}  // namespace oskelo::pirodaxe
