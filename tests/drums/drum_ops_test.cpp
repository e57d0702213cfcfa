// The drum operations 43 to 57 through a2 against the simulated drum machine: the records read
// by length, the payloads that reach the device, argument refusals, the retry rule, the paging
// loop and the pattern upload with its abort rules.
#include <gtest/gtest.h>

#include <numeric>

#include "base/hex.h"
#include "drum_harness.h"

namespace oskelo::drums::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Ms = std::chrono::milliseconds;

// Bytes 1, 2, 3 ... so every field shows where it was read from.
Bytes counting(std::size_t n) {
  Bytes b(n);
  // Byte i holds i + 1, so a little-endian 16-bit field at offset 11 reads 0x0D0C. The lengths
  // used stay below 256, where the values would start again at 0.
  std::iota(b.begin(), b.end(), std::uint8_t{1});
  return b;
}

// Overwrites bytes in place and never grows the array, so at plus the number of new bytes must not
// exceed its size.
Bytes with(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> v) {
  std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}

// Gaps between the arrivals of `command` at the device, in virtual milliseconds.
std::vector<long> gaps(std::uint8_t command) {
  std::vector<std::chrono::nanoseconds> at;
  for (const auto& r : drum().received()) {
    if (r.command == command) at.push_back(r.at);
  }
  std::vector<long> out;
  for (std::size_t i = 1; i < at.size(); ++i) out.push_back(std::chrono::duration_cast<Ms>(at[i] - at[i - 1]).count());
  return out;
}

// Each gap at least its back-off and not much more: virtual time only jumps while nothing moves.
void expect_gaps(std::uint8_t command, const std::vector<long>& backoff) {
  const auto got = gaps(command);
  // A wrong count stops here, before the loop indexes both lists. An empty backoff therefore
  // claims that the command was not repeated. With a back-off of 120, gaps from 120 to 169 ms
  // pass.
  ASSERT_EQ(got.size(), backoff.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_GE(got[i], backoff[i]) << i;
    EXPECT_LT(got[i], backoff[i] + 50) << i;
  }
}

std::uint32_t offset_of(const Bytes& chunk) {
  // Little-endian: a chunk starting 48, 0, 0, 0 gives 48. Each byte is widened to unsigned 32 bits
  // before the shift, so a high top byte does not run into a sign bit. The chunk must hold at
  // least four bytes.
  return std::uint32_t{chunk[0]} | (std::uint32_t{chunk[1]} << 8) | (std::uint32_t{chunk[2]} << 16) |
         (std::uint32_t{chunk[3]} << 24);
}

using DrumOps = DrumTest;

// Payloads are cut at the edges of the records, which shows how many bytes are required and what a
// field becomes when its bytes are missing. The state record needs 18 bytes: 17 give the error
// "e", 18 give a reply in which loadedSongSlot is 65535 and beatsPerBar is 4.
TEST_F(DrumOps, RecordsAreReadByTheirLength) {
  struct Case {
    const char* what;
    std::uint32_t op;
    std::uint8_t command;
    Bytes payload;
    Json expect;  // keys that must hold these values; null: the reply must be "e"
  };
  // A field counts only when its bytes are complete: maxEventsPerSection lies at offsets 16 and
  // 17, so 17 bytes still give 0 and the full record gives 0x1211. With 33 state bytes
  // selectedPartIndex is read from offset 32, while playingPartIndex falls back to the value at
  // offset 11, which is 12. tickPos takes eight bytes from offset 37, so a 1 in the fifth gives
  // 0x100000000. The pan byte 0xF6 is signed and reads as -10. In the name, 0xFF and the cut
  // sequence 0xE2 0x82 become one replacement character each.
  const Case cases[] = {
      {"capabilities of 15 bytes", 43, 0x80, counting(15), nullptr},
      {"capabilities of 16 bytes", 43, 0x80, counting(16),
       {{"cueOutro", 16}, {"ppqn", 0x0D0C}, {"maxEventsPerSection", 0}, {"maxSampleMemoryBytes", 0},
        {"partTransitionInfoMax", 0}}},
      {"capabilities of 17 bytes", 43, 0x80, counting(17), {{"maxEventsPerSection", 0}, {"fillSelectMode", 0}}},
      {"capabilities in full", 43, 0x80, counting(28),
       {{"maxEventsPerSection", 0x1211}, {"maxSampleMemoryBytes", 0x16151413}, {"allowMute", 10},
        {"partTransitionInfoMax", 28}}},
      {"state of 17 bytes", 44, 0x81, counting(17), nullptr},
      {"state of 18 bytes", 44, 0x81, counting(18),
       {{"songLoaded", 18}, {"cueActive", 0}, {"loadedSongSlot", 65535}, {"loadedKitSlot", 65535},
        {"selectedPartIndex", 12}, {"playingPartIndex", 12}, {"beatsPerBar", 4}, {"beatUnit", 4}, {"tickPos", 0}}},
      {"state of 29 bytes", 44, 0x81, counting(29), {{"loadedSongSlot", 0x1C1B}, {"loadedKitSlot", 65535}}},
      {"state of 33 bytes", 44, 0x81, counting(33), {{"selectedPartIndex", 33}, {"playingPartIndex", 12}}},
      {"state in full", 44, 0x81, with(counting(64), 37, {0, 0, 0, 0, 1, 0, 0, 0}),
       {{"tickPos", 0x100000000}, {"liveHitPendingCount", 62}, {"beatIndex", 0x39383736}}},
      {"section of 10 bytes", 51, 0x8C, counting(10), nullptr},
      {"section", 51, 0x8C, counting(11),
       {{"section", 1}, {"lengthTicks", 0x05040302}, {"total", 0x0706}, {"dropped", 0x0908}, {"flags", 10}, {"loop", 11}}},
      {"song status of 10 bytes", 55, 0x8F, counting(10), {{"songSaveError", 10}, {"kitSlot", 65535}}},
      {"song status of 11 bytes", 55, 0x8F, counting(11), {{"kitSlot", 65535}}},
      {"song status of 12 bytes", 55, 0x8F, counting(12), {{"kitSlot", 0x0C0B}}},
      {"song status of 9 bytes", 55, 0x8F, counting(9), nullptr},
      {"transfer status of 17 bytes", 57, 0x90, counting(17), nullptr},
      {"transfer status", 57, 0x90, counting(18), {{"maxEvents", 0x1211}, {"received", 0x100F0E0D}}},
      {"slot name", 52, 0x8A, {0, 7, 0, 1, 3, 'A', 'b', 'c', 'x'}, {{"name", "Abc"}, {"slot", 7}, {"flags", 1}}},
      {"slot name past its payload", 52, 0x8A, {0, 7, 0, 1, 4, 'A', 'b', 'c'}, nullptr},
      {"slot name with bad UTF-8", 52, 0x8A, {0, 7, 0, 0, 4, 'A', 0xFF, 0xE2, 0x82}, {{"name", "A\uFFFD\uFFFD"}}},
      {"no kit records", 53, 0x8D, {1, 0, 5, 0, 0, 0, 0}, {{"records", Json::array()}, {"total", 5}}},
      {"kit records short of their count", 53, 0x8D, with(counting(24), 6, {2}), nullptr},
      {"kit record with negative pan", 53, 0x8D, {1, 0, 5, 0, 2, 0, 1, 9, 0, 1, 127, 90, 0xF6, 1, 2, 3},
       {{"records", Json::array({Json{{"chokeGroup", 1}, {"flags", 3}, {"gain", 90}, {"layerIndex", 0}, {"pan", -10},
                                      {"polyphonyLimit", 2}, {"sampleId", 9}, {"velocityMax", 127}, {"velocityMin", 1}}})},
        {"start", 2}}},
      {"events page of 5 bytes", 50, 0x8B, {1, 0, 0, 0, 0}, nullptr},
      {"events page of 6 bytes", 50, 0x8B, {1, 0, 0, 0, 0, 0},
       {{"events", Json::array()}, {"flags", 0}, {"dropped", 0}, {"lengthTicks", 0}}},
      {"events page of 7 bytes", 50, 0x8B, {1, 0, 0, 0, 0, 0, 5}, {{"flags", 5}, {"dropped", 0}}},
      {"events page of 9 bytes", 50, 0x8B, {1, 0, 0, 0, 0, 0, 5, 2, 1}, {{"dropped", 0x0102}, {"lengthTicks", 0}}},
      {"events page of 13 bytes", 50, 0x8B, {1, 0, 0, 0, 0, 0, 5, 2, 1, 0, 0x0F, 0, 0}, {{"lengthTicks", 3840}}},
      {"events page short of its count", 50, 0x8B, {1, 2, 0, 0, 0, 2, 0xC0, 3, 0, 0, 36, 100}, nullptr},
      {"one event", 50, 0x8B, {1, 1, 0, 0, 0, 1, 0xC0, 3, 0, 0, 36, 100},
       {{"events", Json::array({Json{{"note", 36}, {"tick", 960}, {"velocity", 100}}})}, {"total", 1}}},
      {"arrangement of 23 bytes", 54, 0x8E, counting(23), nullptr},
      {"arrangement short of its transitions", 54, 0x8E, with(counting(26), 23, {1}), nullptr},
      {"arrangement", 54, 0x8E, with(counting(27), 23, {1}),
       {{"fillSections", {14, 15, 16, 17, 18, 19, 20, 21}}, {"transitionTotal", 23},
        {"transitions", Json::array({Json{{"flags", 27}, {"section", 26}, {"targetPart", 25}}})}}},
  };
  for (const Case& c : cases) {
    drum().answer(c.command, 0, c.payload);
    // Operations 50 and 52 answer "e" when these arguments are missing, the same text as for a
    // payload that is too short. Without them the null rows would pass although the scripted
    // payload was never read.
    const Json request = c.op == 51 ? Json{{"section", 1}} : c.op == 52 ? Json{{"kind", 0}, {"slot", 7}}
                         : c.op == 50 ? Json{{"section", 1}} : Json::object();
    const Json reply = call(c.op, request);
    if (c.expect.is_null()) {
      EXPECT_EQ(reply, fail("e")) << c.what;
      continue;
    }
    ASSERT_TRUE(reply.value("success", false)) << c.what << ": " << reply.dump();
    for (const auto& [key, value] : c.expect.items()) EXPECT_EQ(reply["data"][key], value) << c.what << " " << key;
  }
}

TEST_F(DrumOps, EveryStateOperationAnswersWithAllThirtyEightKeysAtTheTop) {
  const Json reply = call(44);
  ASSERT_TRUE(reply["success"].get<bool>());
  // Counting the keys catches one that was added or lost, which comparing selected keys by name
  // does not.
  EXPECT_EQ(reply["data"].size(), 38u);
  EXPECT_TRUE(reply["data"]["tickPos"].is_number_unsigned());
}

TEST_F(DrumOps, StorageRequestStatuses) {
  // Status 0x7E counts as success with supported false. Status 0 means supported even with an
  // empty payload, which reads as raw 0. In 0x05 two bits are set, giving requested and
  // hostActive. Status 1 gives "e" in spite of its payload.
  const struct {
    std::uint8_t status;
    Bytes payload;
    Json reply;
  } cases[] = {
      {0x7E, {},
       ok({{"enumerated", false}, {"hostActive", false}, {"raw", 0}, {"reconfiguring", false}, {"requested", false},
           {"supported", false}})},
      {0, {},
       ok({{"enumerated", false}, {"hostActive", false}, {"raw", 0}, {"reconfiguring", false}, {"requested", false},
           {"supported", true}})},
      {0, {0x05},
       ok({{"enumerated", false}, {"hostActive", true}, {"raw", 5}, {"reconfiguring", false}, {"requested", true},
           {"supported", true}})},
      {1, {0x0F}, fail("e")},
  };
  for (const auto& c : cases) {
    drum().answer(0x6D, c.status, c.payload);
    EXPECT_EQ(call(56, {{"action", 1}}), c.reply) << int(c.status);
  }
  EXPECT_EQ(sent(0x6D), std::vector<Bytes>(4, Bytes{1}));
}

TEST_F(DrumOps, PayloadsThatReachTheDevice) {
  // For 0x82 the first byte says which fields follow: 0x10 is mute, 0x21 song and tempo, 0x3F the
  // six together. Values go out low byte first and cut to their width: tempo 12000 is 0x2EE0 and
  // becomes 0xE0, 0x2E; kit 65537 becomes 1 and part 300 becomes 44. Notes and velocities keep
  // seven bits, so 0xA4 turns into 0x24 and 200 into 0x48. In the clock command beats without
  // beatUnit is dropped.
  const struct {
    const char* what;
    std::uint32_t op;
    // In an optional field a value of the wrong type or sign counts as absent: song -1 and kit 1.5
    // leave the select mask at 0. Codes are cut to a byte, so op 257 acts as 1 and sub 258 as 2,
    // the abort.
    Json request;
    std::uint8_t command;
    Bytes payload;
  } cases[] = {
      {"select nothing", 47, Json::object(), 0x82, {0x00}},
      {"select unmute", 47, {{"mute", false}}, 0x82, {0x10, 0x00}},
      {"select song and tempo", 47, {{"song", 3}, {"bpmX100", 12000}}, 0x82, {0x21, 0x03, 0x00, 0xE0, 0x2E}},
      {"select every field", 47, {{"song", 258}, {"kit", 65537}, {"part", 300}, {"fill", 2}, {"mute", true}, {"bpmX100", 9000}},
       0x82, {0x3F, 0x02, 0x01, 0x01, 0x00, 44, 2, 1, 0x28, 0x23}},
      {"unusable select values", 47, {{"song", -1}, {"kit", 1.5}, {"part", "1"}, {"mute", 1}}, 0x82, {0x00}},
      {"clock", 48, {{"source", 1}, {"outMode", 2}, {"bpmX100", 12050}}, 0x84, {1, 2, 0x12, 0x2F}},
      {"clock with half a metre", 48, {{"source", 1}, {"outMode", 2}, {"bpmX100", 12050}, {"beats", 3}}, 0x84,
       {1, 2, 0x12, 0x2F}},
      {"clock with a metre", 48, {{"source", 0}, {"outMode", 0}, {"bpmX100", 65536 + 100}, {"beats", 7}, {"beatUnit", 8}},
       0x84, {0, 0, 100, 0, 7, 8}},
      {"transport", 45, {{"code", 1}}, 0x83, {1}},
      {"action", 46, {{"action", 2}}, 0x88, {2}},
      {"action with a value", 46, {{"action", 1}, {"value", 259}}, 0x88, {1, 3}},
      {"set a note", 49, {{"op", 0}, {"section", 2}, {"tick", 960}, {"note", 0xA4}, {"velocity", 200}}, 0x89,
       {0, 2, 0xC0, 3, 0, 0, 0x24, 0x48}},
      {"clear a note", 49, {{"op", 1}, {"section", 2}, {"tick", 480}, {"note", 36}}, 0x89, {1, 2, 0xE0, 1, 0, 0, 36}},
      {"clear a section", 49, {{"op", 2}, {"section", 2}, {"tick", 480}}, 0x89, {2, 2}},
      {"events page", 50, {{"section", 2}, {"start", 65536 + 4}, {"max", 3}}, 0x8B, {2, 4, 0, 3}},
      {"events page defaults", 50, {{"section", 2}, {"all", 1}}, 0x8B, {2, 0, 0, 8}},
      {"section read", 51, {{"section", 3}, {"op", 2}}, 0x8C, {0, 3}},
      {"section write", 51, {{"section", 3}, {"op", 257}, {"flags", 1}, {"lengthTicks", 7680}}, 0x8C,
       {1, 3, 1, 0x00, 0x1E, 0, 0}},
      {"slot name", 52, {{"kind", 1}, {"slot", 513}}, 0x8A, {1, 1, 2}},
      {"kit records defaults", 53, Json::object(), 0x8D, {0, 0, 8}},
      {"arrangement defaults", 54, Json::object(), 0x8E, {0, 0, 16}},
      {"song read", 55, {{"op", 2}}, 0x8F, {0}},
      {"song command", 55, {{"op", 1}, {"bpmX100", 12000}, {"beats", 3}, {"beatUnit", 4}}, 0x8F, {1, 0, 0xE0, 0x2E, 3, 4}},
      {"song command asking for a kit", 55, {{"op", 1}, {"flags", 4}}, 0x8F, {1, 4, 0, 0, 0, 0, 0xFF, 0xFF}},
      {"song command with a kit", 55, {{"op", 257}, {"kitSlot", 9}}, 0x8F, {1, 0, 0, 0, 0, 0, 9, 0}},
      {"transfer status", 57, {{"sub", 3}}, 0x90, {}},
      {"transfer status for a text sub", 57, {{"sub", "2"}}, 0x90, {}},
      {"transfer status for a negative sub", 57, {{"sub", -2}}, 0x90, {}},
      {"transfer abort", 57, {{"sub", 258}}, 0x94, {}},
  };
  for (const auto& c : cases) {
    drum().clear_received();
    const Json reply = call(c.op, c.request);
    EXPECT_TRUE(reply.value("success", false)) << c.what << ": " << reply.dump();
    // Comparing the whole list also shows that the command went out exactly once. For transfer
    // status and abort that is one request with an empty payload.
    EXPECT_EQ(sent(c.command), std::vector<Bytes>{c.payload}) << c.what;
  }
}

TEST_F(DrumOps, ArgumentsAreCheckedBeforeAnythingIsSent) {
  // There are three kinds of refusal: the bare "e", a text naming the field, and a text about the
  // hex digits. A value that cannot be used is reported like a missing one, as lengthTicks -5 and
  // slot "7" show, and 1.0 is not taken for an integer. dataHex is trimmed first: " 0A0 " leaves
  // three digits, an odd count. The position in "0g" is counted from 0.
  const struct {
    std::uint32_t op;
    Json request;
    std::string error;
  } cases[] = {
      {45, Json::object(), "e"},
      {45, {{"code", 256}}, "e"},
      {46, {{"action", -1}}, "e"},
      {48, {{"source", 1}, {"outMode", 1}}, "Missing field 'bpmX100'"},
      {48, {{"outMode", 1}, {"bpmX100", 1}}, "e"},
      {49, {{"op", 3}, {"section", 1}}, "e"},
      {49, {{"op", 0}}, "e"},
      {50, {{"all", true}}, "e"},
      {51, {{"section", 1}, {"op", 1}, {"lengthTicks", -5}}, "Missing field 'lengthTicks'"},
      {52, {{"kind", 0}, {"slot", "7"}}, "Missing field 'slot'"},
      {52, {{"slot", 7}}, "e"},
      {56, {{"action", 1.0}}, "e"},
      {57, {{"sub", 1}, {"section", 1}}, "e"},
      {57, {{"sub", 1}, {"dataHex", "00"}}, "e"},
      {57, {{"sub", 1}, {"section", 1}, {"dataHex", " 0A0 "}}, "Invalid dataHex: Odd number of digits"},
      {57, {{"sub", 1}, {"section", 1}, {"dataHex", "0g"}}, "Invalid dataHex: Invalid character 'g' at position 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.op, c.request), fail(c.error)) << c.op << " " << c.request.dump();
  EXPECT_TRUE(drum().received().empty());
}

TEST_F(DrumOps, TheDeviceFollowsWhatItIsTold) {
  call(47, {{"kit", 4}, {"part", 1}, {"mute", true}});
  call(48, {{"source", 1}, {"outMode", 2}, {"bpmX100", 9500}, {"beats", 6}, {"beatUnit", 8}});
  const Json state = call(45, {{"code", 1}});
  ASSERT_TRUE(state["success"].get<bool>());
  const Json expected{{"kitSlot", 4},  {"partIndex", 1},   {"muted", 1},    {"clockSource", 1},
                      {"bpmX100", 9500}, {"beatsPerBar", 6}, {"beatUnit", 8}, {"playing", 1}};
  for (const auto& [k, v] : expected.items()) {
    EXPECT_EQ(state["data"][k], v) << k;
  }
  call(49, {{"op", 0}, {"section", 3}, {"tick", 240}, {"note", 38}, {"velocity", 90}});
  // Looks into the simulator's own section, so the note must have been stored and not just
  // acknowledged. An event lists tick, note and velocity.
  EXPECT_EQ(drum().section(3).events, (std::vector<devsim::TolbarVennaSim::Event>{{240, 38, 90}}));
  EXPECT_EQ(call(52, {{"kind", 1}, {"slot", 4}})["data"]["name"], "Kit 4");
}

// The delay doubles from 120 ms and is capped at 600, where doubling 480 would give 960. A limit
// of n tries means n repeats after the first send, so in the first step four busy replies are used
// up exactly and none is left over for the next one.
TEST_F(DrumOps, BusyRepliesAreRetriedWithAGrowingDelay) {
  drum().busy(0x81, 4);  // tries 3: four sends, then "e"
  EXPECT_EQ(call(44), fail("e"));
  expect_gaps(0x81, {120, 240, 480});

  drum().clear_received();
  drum().busy(0x81, 2);
  EXPECT_TRUE(call(44)["success"].get<bool>());
  expect_gaps(0x81, {120, 240});

  drum().clear_received();
  drum().busy(0x82, 5);  // tries 4 for select: one more repeat, the delay stays at 600 ms
  EXPECT_EQ(call(47), fail("e"));
  expect_gaps(0x82, {120, 240, 480, 600});
}

TEST_F(DrumOps, ReplyTimeOutsAreRepeatedTwiceThenReturned) {
  drum().silence(0x81, 3);
  const Json reply = call(44);
  EXPECT_FALSE(reply["success"].get<bool>());
  // rfind with position 0 tests for a prefix. The text goes on with a sequence number, which the
  // test does not fix.
  EXPECT_EQ(reply["error"].get<std::string>().rfind("Timed out waiting for MIDI response (op=0x0081, seq=0x", 0), 0u)
      << reply.dump();
  // Only lower bounds are checked here: after a time-out the link is set up again before the
  // repeat, and that may add time of its own.
  const auto g = gaps(0x81);
  ASSERT_EQ(g.size(), 2u);
  // Each repeat waits for the 800 ms reply time-out and then the back-off.
  EXPECT_GE(g[0], 800 + 120);
  EXPECT_GE(g[1], 800 + 240);
  EXPECT_TRUE(call(44)["success"].get<bool>());  // the link comes back for the next operation
}

// A reply that never comes drops the hub link, for drum commands as for every hub command but
// the polled info and snapshot reads: what waited behind the silent request fails with the reset
// text, the link is probed again at once, and the retry goes over the new link.
TEST_F(DrumOps, AReplyTimeOutResetsTheHubLink) {
  drum().silence(0x80, 1);
  auto silent = bench().start_call(43);
  // The second call may start only once the first has reached the device. Otherwise either could
  // be sent first, and nothing would be sure to wait behind the silent request.
  ASSERT_TRUE(bench().wait_until([] { return drum().received_count(0x80) == 1; }));
  auto queued = bench().start_call(53);
  EXPECT_EQ(queued.get(), fail("Pirodaxe MIDI transport reset while reconnecting"));
  EXPECT_TRUE(silent.get()["success"].get<bool>());

  // Keeps the two commands whose order matters and leaves out other traffic, such as the state
  // reads that a new link starts.
  std::vector<std::uint8_t> order;
  for (const auto& r : drum().received()) {
    if (r.command == 0x80 || r.command == 0x64) order.push_back(r.command);
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), 0x80);
  EXPECT_EQ(order[1], 0x64);  // the probe of the new link, before the retry
  EXPECT_EQ(order.back(), 0x80);
  EXPECT_EQ(drum().received_count(0x8D), 0u);  // the queued request never reached the device
}

TEST_F(DrumOps, AReplyNamingAnotherCommandIsNeverTakenAsTheAnswer) {
  // The three wrong replies are dropped, not reported, so the call runs into the time-out just as
  // in silence: one send and two repeats.
  drum().wrong_echo(0x80, 3);
  const Json reply = call(43);
  EXPECT_EQ(reply["error"].get<std::string>().rfind("Timed out waiting for MIDI response (op=0x0080", 0), 0u);
  EXPECT_EQ(drum().received_count(0x80), 3u);
}

TEST_F(DrumOps, ReadingAWholeSectionPagesThroughIt) {
  // Twenty events fill two pages of eight and one of four, so the pages start at 0, 8 and 16
  // whatever start and max the request names. The last event has tick 19 * 120 = 2280 and note 36
  // + 19 = 55.
  devsim::TolbarVennaSim::Section s;
  for (std::uint32_t i = 0; i < 20; ++i) s.events.push_back({i * 120, static_cast<std::uint8_t>(36 + i), 100});
  s.length_ticks = 3840;
  drum().set_section(4, s);
  const Json reply = call(50, {{"section", 4}, {"all", true}, {"start", 5}, {"max", 2}});
  ASSERT_TRUE(reply["success"].get<bool>());
  EXPECT_EQ(sent(0x8B), (std::vector<Bytes>{{4, 0, 0, 8}, {4, 8, 0, 8}, {4, 16, 0, 8}}));
  EXPECT_EQ(reply["data"]["events"].size(), 20u);
  EXPECT_EQ(reply["data"]["events"][19], (Json{{"note", 55}, {"tick", 2280}, {"velocity", 100}}));
  EXPECT_EQ(reply["data"]["start"], 0);
  EXPECT_EQ(reply["data"]["total"], 20);
  EXPECT_EQ(reply["data"]["lengthTicks"], 3840);

  drum().clear_received();
  drum().set_section(4, {});
  EXPECT_EQ(call(50, {{"section", 4}, {"all", true}})["data"]["events"], Json::array());
  EXPECT_EQ(sent(0x8B).size(), 1u);

  // A page that brings nothing before the total is reached ends the read with what it has.
  drum().clear_received();
  drum().set_section(4, s);
  // Lets the first page come from the simulated section; the next line scripts the second as
  // section 4, total 20, start 8, count 0. As such a page does not move the start on, a reader
  // that kept asking for the missing twelve events would not finish.
  drum().pass(0x8B, 1);
  drum().answer(0x8B, 0, {4, 20, 0, 8, 0, 0});
  const Json cut = call(50, {{"section", 4}, {"all", true}});
  EXPECT_EQ(cut["data"]["events"].size(), 8u);
  EXPECT_EQ(sent(0x8B).size(), 2u);

  // A failing page drops everything gathered.
  drum().clear_received();
  drum().pass(0x8B, 1);
  drum().answer(0x8B, 1, {});
  EXPECT_EQ(call(50, {{"section", 4}, {"all", true}}), fail("e"));
}

Json upload(const Bytes& data, std::uint8_t section = 2) {
  return call(57, {{"sub", 1}, {"section", section}, {"dataHex", "  " + encode_hex(data) + "\n"}});
}

TEST_F(DrumOps, PatternUploadSendsFortyEightByteChunksAndTheChecksum) {
  // The sizes lie around the chunk limit: 49 bytes need chunks of 48 and 1, 48 need one chunk, 0
  // needs none. The formula (n + 47) / 48 below rounds up: 96 / 48 = 2, 95 / 48 = 1, 47 / 48 = 0.
  for (std::size_t n : {std::size_t{49}, std::size_t{48}, std::size_t{0}}) {
    drum().clear_received();
    const Bytes data = counting(n);
    const Json reply = upload(data, 5);
    ASSERT_TRUE(reply["success"].get<bool>()) << n << reply.dump();
    EXPECT_EQ(reply["data"]["totalLen"], n);
    EXPECT_EQ(reply["data"]["active"], 0);
    EXPECT_EQ(sent(0x91), (std::vector<Bytes>{{5, static_cast<std::uint8_t>(n), 0, 0, 0}}));
    const auto chunks = sent(0x92);
    ASSERT_EQ(chunks.size(), (n + 47) / 48) << n;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(offset_of(chunks[i]), 48 * i);
      EXPECT_EQ(chunks[i].size() - 4, std::min<std::size_t>(48, n - 48 * i));
    }
    EXPECT_EQ(drum().uploads()[5], data);
    if (n == 0) {
      EXPECT_EQ(sent(0x93), (std::vector<Bytes>{{0, 0, 0, 0, 0, 0, 0, 0}}));
    }
  }
  EXPECT_EQ(call(57, {{"sub", 1}, {"section", 2}, {"dataHex", "0A0b"}})["success"], true);
  EXPECT_EQ(drum().uploads()[2], (Bytes{0x0A, 0x0B}));
}

TEST_F(DrumOps, ATransferTheDeviceRefusesIsAbortedOnce) {
  const Bytes data = counting(100);
  // Begun but not taken up.
  drum().refuse_begin();
  EXPECT_EQ(upload(data), fail("e"));
  EXPECT_EQ(sent(0x94), std::vector<Bytes>{Bytes{}});
  EXPECT_TRUE(sent(0x92).empty());

  // Taken up for another length, or for another section.
  for (const Bytes& status : {with(counting(18), 0, {1, 1, 1, 2, 0, 16, 0, 0, 99, 0, 0, 0}),
                              with(counting(18), 0, {1, 1, 1, 3, 0, 16, 0, 0, 100, 0, 0, 0})}) {
    drum().clear_received();
    // Byte 3 of this status is the section and bytes 8 to 11 are the total length. The upload is
    // 100 bytes for section 2; the first status says 99 bytes, the second says section 3. Both
    // arrive with status 0, so only comparing them with the request reveals the mismatch.
    drum().answer(0x91, 0, status);
    EXPECT_EQ(upload(data), fail("e"));
    EXPECT_EQ(sent(0x94).size(), 1u);
  }

  // The second chunk refused.
  drum().clear_received();
  drum().refuse_chunk(2);
  EXPECT_EQ(upload(data), fail("e"));
  // 100 bytes make chunks of 48, 48 and 4. After the refusal neither the third chunk nor the
  // closing 0x93 is sent.
  EXPECT_EQ(sent(0x92).size(), 2u);
  EXPECT_EQ(sent(0x94).size(), 1u);
  EXPECT_TRUE(sent(0x93).empty());
}

// The abort after a refusal is the retry rule with its own row: a 0.4 s reply time-out and one
// busy repeat; time-outs are repeated twice as for every drum command. Its outcome never changes
// the upload's answer.
TEST_F(DrumOps, TheAbortAfterARefusalIsShortAndRepeatedOnce) {
  const struct {
    const char* what;
    void (*script)();
    std::size_t aborts;
    // "busy twice" expects the same as "busy once": the single busy repeat is used up, and the
    // second busy reply ends the abort. When no reply comes, 400 + 120 accepts 520 to 569 ms.
    std::vector<long> gaps;  // virtual milliseconds between the aborts
  } cases[] = {
      {"answered", [] {}, 1, {}},
      {"busy once", [] { drum().busy(0x94, 1); }, 2, {120}},
      {"busy twice", [] { drum().busy(0x94, 2); }, 2, {120}},
      {"never answered", [] { drum().silence(0x94, 3); }, 3, {400 + 120, 400 + 240}},
  };
  for (const auto& c : cases) {
    drum().clear_received();
    c.script();
    drum().refuse_begin();
    EXPECT_EQ(upload(counting(10)), fail("e")) << c.what;
    EXPECT_EQ(sent(0x94).size(), c.aborts) << c.what;
    expect_gaps(0x94, c.gaps);
    EXPECT_TRUE(sent(0x92).empty()) << c.what;
  }
}

TEST_F(DrumOps, TransfersFailingOtherwiseAreNotAborted) {
  const Bytes data = counting(60);
  drum().answer(0x91, 1, counting(18));  // begin refused by status
  EXPECT_EQ(upload(data), fail("e"));
  drum().answer(0x91, 0, counting(17));  // begin answered short
  EXPECT_EQ(upload(data), fail("e"));
  // Covers both uploads above, since the record is not cleared between them. In both the begin
  // itself failed, unlike a begin that was accepted but described the wrong transfer.
  EXPECT_TRUE(sent(0x94).empty());

  drum().clear_received();
  drum().silence(0x92, 3);  // a chunk that is never answered: the time-out, no abort
  const Json reply = upload(data);
  // The caller sees the time-out of the chunk itself, not "e". The first chunk of 48 bytes used up
  // its three sends, so the remaining 12 bytes and the closing request were not sent.
  EXPECT_EQ(reply["error"].get<std::string>().rfind("Timed out waiting for MIDI response (op=0x0092", 0), 0u);
  EXPECT_TRUE(sent(0x94).empty());
  EXPECT_TRUE(sent(0x93).empty());
}

}  // namespace
}  // namespace oskelo::drums::testing
