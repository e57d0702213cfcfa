// Template chunking: the write requests a body becomes, and the checks on each read chunk.
#include <gtest/gtest.h>

#include <numeric>

#include "kt730/templates.h"

namespace oskelo::kt730 {
namespace {

Bytes counting(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

TEST(Kt730Templates, BodiesAreCutIntoChunksOfTheirKind) {
  struct Case {
    const char* name;
    const TemplateKind& kind;
    std::size_t length;
    std::vector<std::size_t> offsets;
    std::size_t wire_per_byte;
  } cases[] = {
      {"sysex_40", kSysexTemplate, 40, {0, 16, 32}, 1},
      {"custom_40", kCustomTemplate, 40, {0, 8, 16, 24, 32}, 2},
      {"sysex_16", kSysexTemplate, 16, {0}, 1},
  };
  for (const Case& c : cases) {
    const Bytes body = counting(c.length, 0x70);
    auto plan = template_write_payloads(3, 4, body, kNoValueIndex, c.kind);
    ASSERT_TRUE(plan) << c.name;
    ASSERT_EQ(plan->size(), c.offsets.size()) << c.name;
    for (std::size_t i = 0; i < plan->size(); ++i) {
      const Bytes& p = (*plan)[i];
      const std::size_t count = std::min(c.kind.chunk, c.length - c.offsets[i]);
      ASSERT_EQ(p.size(), 8 + count * c.wire_per_byte) << c.name << " chunk " << i;
      EXPECT_EQ(Bytes(p.begin(), p.begin() + 8),
                (Bytes{3, 4, 127, static_cast<std::uint8_t>(c.length), 0,
                       static_cast<std::uint8_t>(c.offsets[i]), 0, static_cast<std::uint8_t>(count)}))
          << c.name << " chunk " << i;
    }
  }
}

TEST(Kt730Templates, SysexBytesAreMaskedAndCustomBytesGoAsNibbles) {
  const Bytes body{0xAF, 0x05};
  auto sysex = template_write_payloads(0, 0, body, 1, kSysexTemplate);
  ASSERT_TRUE(sysex);
  EXPECT_EQ(Bytes(sysex->at(0).begin() + 8, sysex->at(0).end()), (Bytes{0x2F, 0x05}));
  auto custom = template_write_payloads(0, 0, body, 1, kCustomTemplate);
  ASSERT_TRUE(custom);
  EXPECT_EQ(Bytes(custom->at(0).begin() + 8, custom->at(0).end()), (Bytes{0x0A, 0x0F, 0x00, 0x05}));
}

TEST(Kt730Templates, LengthBytesAndValueIndexRules) {
  auto full = template_write_payloads(0, 0, counting(128), kNoValueIndex, kSysexTemplate);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->front()[3], 0);
  EXPECT_EQ(full->front()[4], 1);
  EXPECT_EQ(full->back()[5], 112);
  auto almost = template_write_payloads(0, 0, counting(127), kNoValueIndex, kSysexTemplate);
  ASSERT_TRUE(almost);
  EXPECT_EQ(almost->front()[3], 127);
  EXPECT_EQ(almost->front()[4], 0);

  EXPECT_FALSE(template_write_payloads(0, 0, counting(129), kNoValueIndex, kSysexTemplate));
  EXPECT_FALSE(template_write_payloads(0, 0, counting(10), 10, kSysexTemplate));
  EXPECT_TRUE(template_write_payloads(0, 0, counting(10), 9, kSysexTemplate));
  EXPECT_FALSE(template_write_payloads(0, 0, {}, 0, kSysexTemplate));

  auto empty = template_write_payloads(5, 6, {}, kNoValueIndex, kCustomTemplate);
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ(empty->front(), (Bytes{5, 6, 127, 0, 0, 0, 0, 0}));
}

TEST(Kt730Templates, ReadChunksAreCheckedAgainstTheirRequest) {
  // preset 2, slot 3, value index 4, total 130 (2 + 1 << 7), offset 128 (0, 1), 2 bytes.
  const Bytes sysex{2, 3, 4, 2, 1, 0, 1, 2, 0x11, 0x22};
  auto chunk = parse_template_chunk(sysex, 2, 3, 128, false);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->total, 130u);
  EXPECT_EQ(chunk->value_index, 4);
  EXPECT_EQ(chunk->body, (Bytes{0x11, 0x22}));

  const Bytes custom{2, 3, 4, 1, 0, 0, 0, 1, 0x0A, 0x1F};
  auto nibbles = parse_template_chunk(custom, 2, 3, 0, true);
  ASSERT_TRUE(nibbles);
  EXPECT_EQ(nibbles->body, (Bytes{0xAF}));

  EXPECT_FALSE(parse_template_chunk(sysex, 2, 3, 0, false)) << "other offset";
  EXPECT_FALSE(parse_template_chunk(sysex, 1, 3, 128, false)) << "other preset";
  EXPECT_FALSE(parse_template_chunk(sysex, 2, 9, 128, false)) << "other slot";
  EXPECT_FALSE(parse_template_chunk(Bytes(sysex.begin(), sysex.end() - 1), 2, 3, 128, false)) << "short";
  EXPECT_FALSE(parse_template_chunk(sysex, 2, 3, 128, true)) << "custom needs twice the bytes";
  EXPECT_FALSE(parse_template_chunk(Bytes{2, 3, 4, 0, 0, 0, 0}, 2, 3, 0, false)) << "seven bytes";
}


// A device that answers from a script and keeps what it was sent.
struct Scripted {
  explicit Scripted(std::vector<Kt730Reply> r) : replies(std::move(r)) {}
  std::vector<Kt730Reply> replies;
  std::vector<std::pair<std::uint8_t, Bytes>> sent;
  Requester requester() {
    return [this](std::uint8_t cmd, ByteView payload, std::chrono::milliseconds) -> Result<Kt730Reply> {
      sent.emplace_back(cmd, Bytes(payload.begin(), payload.end()));
      if (sent.size() > replies.size()) return Error("Timed out");
      return replies[sent.size() - 1];
    };
  }
};

Kt730Reply chunk_reply(std::size_t total, std::size_t offset, const Bytes& bytes, std::uint8_t vi = 127,
                       std::uint8_t status = 0) {
  Kt730Reply r;
  r.cmd = KT730_CMD_SYSEX_TEMPLATE_GET;
  r.status = status;
  r.data = {1, 2, vi, static_cast<std::uint8_t>(total & 0x7F), static_cast<std::uint8_t>(total >> 7),
            static_cast<std::uint8_t>(offset & 0x7F), static_cast<std::uint8_t>(offset >> 7),
            static_cast<std::uint8_t>(bytes.size())};
  for (std::uint8_t b : bytes) r.data.push_back(b);
  return r;
}

TEST(Kt730Templates, ReadFollowsTheChunksToTheAnnouncedTotal) {
  Scripted dev({chunk_reply(20, 0, counting(16), 9), chunk_reply(20, 16, counting(6, 16), 5)});
  auto r = kt730_get_template(dev.requester(), kSysexTemplate, 1, 2);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["body"], Json(counting(20)));  // the extra bytes past the total are cut
  EXPECT_EQ((*r)["valueIndex"], 5);
  ASSERT_EQ(dev.sent.size(), 2u);
  EXPECT_EQ(dev.sent[1].second, (Bytes{1, 2, 16, 0}));

  Scripted none({chunk_reply(0, 0, {})});
  auto empty = kt730_get_template(none.requester(), kSysexTemplate, 1, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)["body"], Json::array());
  EXPECT_EQ(none.sent.size(), 1u);
}

TEST(Kt730Templates, ReadRefusesInconsistentChunks) {
  const std::vector<std::vector<Kt730Reply>> scripts = {
      {chunk_reply(20, 0, counting(16)), chunk_reply(21, 16, counting(4))},  // the total changes
      {chunk_reply(20, 0, counting(16)), chunk_reply(20, 16, {})},           // stalls before the end
      {chunk_reply(20, 0, counting(16), 127, 2)},                            // failure status
  };
  for (const auto& script : scripts) {
    Scripted dev(script);
    auto r = kt730_get_template(dev.requester(), kSysexTemplate, 1, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "e");
  }
}

TEST(Kt730Templates, WriteStopsAtTheFirstRefusedChunk) {
  Kt730Reply ok, refused;
  refused.status = 1;
  Scripted dev({ok, refused, ok});
  auto r = kt730_set_template(dev.requester(), kSysexTemplate, 1, 2, counting(40), kNoValueIndex);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "e");
  EXPECT_EQ(dev.sent.size(), 2u);
  for (const auto& [cmd, payload] : dev.sent) EXPECT_EQ(cmd, KT730_CMD_SYSEX_TEMPLATE_SET);
}

}  // namespace
}  // namespace oskelo::kt730
