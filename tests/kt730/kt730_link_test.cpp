// The KT730 link end to end: the connect probe over the port pairs, sequence numbers, replies
// that arrive broken up or among other messages, time-outs and the reconnect after them.
#include "kt730_bench.h"

namespace oskelo::kt730::testing {
namespace {

using namespace std::chrono_literals;
using Kt730Link = Kt730Test;

constexpr std::uint8_t kIdentify = 0x01;

std::vector<std::uint8_t> seqs_heard() {
  std::vector<std::uint8_t> out;
  for (const auto& r : device().received()) out.push_back(r.seq);
  return out;
}

Json label_reply(int preset, const std::string& label) { return ok({{"label", label}, {"preset", preset}}); }

TEST_F(Kt730Link, ConnectTriesEveryPairUntilTheAnsweringOne) {
  // Two port pairs, the second answering: the device hears only what reaches its second
  // output, the probes of (out 2, in 1) and (out 2, in 2), after the two probes of out 1 went
  // unanswered; three silent pairs cost their 400 ms each.
  const auto& first = kt730().first_received;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].command, kIdentify);
  EXPECT_EQ(first[0].seq, 3);
  EXPECT_EQ(first[1].command, kIdentify);
  EXPECT_EQ(first[1].seq, 4);
  EXPECT_EQ(first[2].command, 0x02);
  EXPECT_EQ(first[2].seq, 5) << "the request takes the number after its probes";
  EXPECT_GE(kt730().first_connect, 1200ms);
  EXPECT_LT(kt730().first_connect, 1600ms);
}

TEST_F(Kt730Link, SequenceNumbersWrapFrom127To1AndTheLinkStays) {
  for (int i = 0; i < 130; ++i) ASSERT_TRUE(call(61)["success"]);
  const auto seqs = seqs_heard();
  ASSERT_EQ(seqs.size(), 130u);
  bool wrapped = false;
  for (std::size_t i = 1; i < seqs.size(); ++i) {
    if (seqs[i - 1] == 127) {
      EXPECT_EQ(seqs[i], 1);
      wrapped = true;
    } else {
      EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
    }
    EXPECT_NE(seqs[i], 0);
  }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(device().received_count(kIdentify), 130u) << "no probe: the cached link served every request";
}

TEST_F(Kt730Link, RepliesAmongOtherMessagesOrInPiecesAreFound) {
  const FaultKind kinds[] = {FaultKind::kSplit, FaultKind::kDecoys, FaultKind::kStale, FaultKind::kRealtime};
  for (const FaultKind kind : kinds) {
    sim().reset();
    device().set_preset_label(3, "AMBIENT");
    device().add_fault(Fault::on(kind, 0x14, 2));
    // The second read would take a leftover of the first as its answer if the link did not
    // drain stale messages before it sends.
    EXPECT_EQ(call(65, {{"preset", 3}}), label_reply(3, "AMBIENT")) << static_cast<int>(kind);
    EXPECT_EQ(call(65, {{"preset", 3}}), label_reply(3, "AMBIENT")) << static_cast<int>(kind);
    EXPECT_EQ(device().received_count(kIdentify), 0u) << static_cast<int>(kind);
  }
}

TEST_F(Kt730Link, NoMatchingReplyTimesOutNamingCommandAndSeqAndDropsTheLink) {
  struct Case {
    const char* name;
    FaultKind kind;
  } cases[] = {
      {"silence", FaultKind::kSilence},
      {"only_other_seq_other_command_and_broken", FaultKind::kDecoysOnly},
      {"bad_checksum", FaultKind::kBadChecksum},
  };
  for (const Case& c : cases) {
    sim().reset();
    device().clear_received();
    device().add_fault(Fault::on(c.kind, 0x10));
    const auto before = bench().clock().now();
    const Json r = call(64, {{"preset", 1}});
    const auto waited = bench().clock().now() - before;
    const auto heard = device().received();
    ASSERT_EQ(heard.size(), 1u) << c.name;
    char expected[80];
    std::snprintf(expected, sizeof expected, "Timed out waiting for KT730 response (cmd=0x10, seq=0x%02X)",
                  heard[0].seq);
    EXPECT_EQ(r, fail(expected)) << c.name;
    EXPECT_GE(waited, 800ms) << c.name;
    EXPECT_LT(waited, 1200ms) << c.name;
    // The next request connects afresh.
    EXPECT_TRUE(call(64, {{"preset", 1}})["success"]) << c.name;
    EXPECT_EQ(device().received_count(kIdentify), 2u) << c.name;
  }
}

TEST_F(Kt730Link, FailureStatusIsAnErrorThatKeepsTheLink) {
  device().add_fault(Fault::status_of(0x02, 5));
  EXPECT_EQ(call(62), fail("e"));
  EXPECT_TRUE(call(62)["success"]);
  EXPECT_EQ(device().received_count(kIdentify), 0u);
}

TEST_F(Kt730Link, WithoutAnAnsweringControllerEveryRequestIsE) {
  call(70);  // the reset leaves the bus: the link is dropped
  device().set_silent(true);
  EXPECT_EQ(call(61), fail("e"));
  EXPECT_EQ(call(62), fail("e"));
  bench().simulator().remove(kt730().sim);
  EXPECT_EQ(call(63), fail("e"));
  EXPECT_EQ(call(70), ok({{"reset", true}})) << "reset answers the same without a device";
  EXPECT_EQ(call(95), ok({{"detached", true}}));
  bench().simulator().add(kt730().sim);
  device().set_silent(false);
  EXPECT_TRUE(call(61)["success"]);
}

}  // namespace
}  // namespace oskelo::kt730::testing
