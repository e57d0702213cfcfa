// The Pirodaxe operations through a2 against the simulated Pirodaxe: replies, what reaches the
// device, and the device's refusals.
#include <gtest/gtest.h>

#include <bit>

#include "hub_harness.h"
#include "pirodaxe/preset_records.h"

namespace oskelo::pirodaxe::testing {
namespace {

using Fault = devsim::PirodaxeDevice::Fault;
using FaultKind = devsim::PirodaxeDevice::FaultKind;
using DevBytes = devsim::PirodaxeDevice::Bytes;

using HubOps = HubTest;

TEST_F(HubOps, FirstRequestAfterLoadingCarriesSeqTwoAndSeqsRunOn) {
  // The harness recorded this number once, while it brought the link up before the first test, and
  // left out the connection probes with their fixed seqs. The check therefore does not depend on
  // which tests ran earlier.
  EXPECT_EQ(hub().first_seq, 2);
  call(25);
  call(27);
  const auto r = device().received();
  ASSERT_EQ(r.size(), 2u);
  // The addition is done in int, so the cast brings it back to 16 bits: after 0xFFFF the expected
  // seq is 0, not 0x10000.
  EXPECT_EQ(static_cast<std::uint16_t>(r[0].seq + 1), r[1].seq);
}

TEST_F(HubOps, SettingsWirelessAndHeartbeat) {
  struct Case {
    std::uint32_t op;
    Json request;
    Json reply;
    std::uint16_t command;  // what must reach the device (0: nothing)
    DevBytes payload;
  };
  const Json factory = {{"btVolume", 70}, {"inputGainDb", 0}, {"loopbackEnabled", false}, {"midiChannel", 1},
                        {"usbVolume", 80}, {"version", 1}, {"wirelessEnabled", true}};
  // -35 is limited to -20 before it is sent: the payload byte 0xEC is -20 as a signed byte. The
  // reply shows the limited value too.
  Json gain = factory;
  gain["inputGainDb"] = -20;
  // Two fields changed in one write: 0x11 has two bits set and is followed by two values, 0 for
  // wireless off and 0x28 for volume 40. Fields left out of the request are not sent.
  Json bt = factory;
  bt["wirelessEnabled"] = false;
  bt["btVolume"] = 40;
  // A request of operation 28 with no field, or with only nulls, changes nothing and turns into a
  // plain read (0x65). For operation 26 a 7 is sent as 1, while 256 and a JSON true are refused
  // before anything is sent.
  const Case cases[] = {
      {25, Json::object(), ok({{"enabled", true}}), 0x64, {}},
      {26, {{"e", 7}}, ok({{"enabled", true}}), 0x64, {1}},
      {26, {{"e", 0}}, ok({{"enabled", false}}), 0x64, {0}},
      {26, {{"e", 256}}, fail("e"), 0, {}},
      {26, {{"e", true}}, fail("e"), 0, {}},
      {27, Json::object(), ok(factory), 0x65, {}},
      {28, Json::object(), ok(factory), 0x65, {}},
      {28, {{"usbVolume", nullptr}, {"btVolume", nullptr}}, ok(factory), 0x65, {}},
      {28, {{"inputGainDb", -35}}, ok(gain), 0x66, {0x04, 0xEC}},
      {28, {{"wirelessEnabled", false}, {"btVolume", 40}}, ok(bt), 0x66, {0x11, 0x00, 0x28}},
      {28, {{"usbVolume", 1.5}}, fail("e"), 0, {}},
      {39, Json::object(), ok({{"leaseMs", 3000}, {"routeSrc", "usb"}}), 0x68, {}},
  };
  for (const Case& c : cases) {
    // The replies are compared with factory values, so the writes of the case before must be
    // undone first. The log is cleared as well, since the count below must cover this case alone.
    device().reset();
    device().clear_received();
    EXPECT_EQ(call(c.op, c.request), c.reply) << c.op << " " << c.request;
    const auto r = device().received();
    if (c.command == 0) {
      EXPECT_TRUE(r.empty()) << c.op << " " << c.request;
    } else {
      ASSERT_EQ(r.size(), 1u) << c.op << " " << c.request;
      EXPECT_EQ(r[0].command, c.command);
      EXPECT_EQ(r[0].payload, c.payload) << c.op << " " << c.request;
    }
  }
}

TEST_F(HubOps, RepliesThatFailTheirChecks) {
  struct Case {
    std::uint32_t op;
    Fault fault;
    std::size_t sends;
  };
  // Nine settings bytes, where six are too few. With status 3 they are refused in the table; with
  // status 0, further down, the same bytes are accepted, so it is the status that decides. The
  // channel byte 0x11 is 17 and is reported as 16.
  const DevBytes nine{3, 1, 0, 0xF4, 0x78, 0x32, 0x11, 9, 9};
  const Case cases[] = {
      {25, Fault::busy(1, 0x64), 1},                      // busy is not retried here
      {27, Fault::reply(0x65, 0, {1, 2, 3, 4, 5, 6}), 1},  // six settings bytes
      {25, Fault::reply(0x64, 0, {}), 1},                 // no wireless byte
      {28, Fault::reply(0x65, 3, nine), 1},               // refusal status
      {39, Fault::reply(0x68, 2, {}), 1},                 // heartbeat refusal
      {39, Fault::busy(3, 0x68), 3},                      // busy outlasts 2 tries
  };
  for (const Case& c : cases) {
    device().reset();
    device().clear_received();
    device().add_fault(c.fault);
    EXPECT_EQ(call(c.op), fail("e")) << c.op;
    EXPECT_EQ(device().received().size(), c.sends) << c.op;
  }
  device().reset();
  device().add_fault(Fault::reply(0x65, 0, nine));
  EXPECT_EQ(call(27)["data"]["midiChannel"], 16);
  device().lock_wireless_off(true);
  // The reply tells the state the device reports, not the one asked for: 1 is sent, the device
  // keeps wireless off, and the operation still succeeds with false.
  EXPECT_EQ(call(26, {{"e", 1}}), ok({{"enabled", false}}));
}

TEST_F(HubOps, RuntimeSnapshot) {
  // Version and active slot only. With no volume byte the volume is reported as 100, and with no
  // slot records the list is empty.
  DevBytes two{3, 9};
  device().set_snapshot_override(two);
  EXPECT_EQ(call(40), ok({{"activeSlot", 9}, {"presetVolume", 100}, {"slots", Json::array()}, {"version", 3}}));
  // A volume byte of 150 is reported as 100. Eight records of three bytes follow, one for each
  // position.
  DevBytes loud{2, 4, 150};
  for (int i = 0; i < 8; ++i) loud.insert(loud.end(), {1, 2, 0});
  device().set_snapshot_override(loud);
  const Json s = call(40);
  EXPECT_EQ(s["data"]["presetVolume"], 100);
  EXPECT_EQ(s["data"]["slots"].size(), 8u);
  // One byte cannot hold both the version and the active slot, so the read fails.
  device().set_snapshot_override(DevBytes{7});
  EXPECT_EQ(call(40), fail("e"));
  device().set_snapshot_override(std::nullopt);
  const Json live = call(40)["data"];
  EXPECT_EQ(live["activeSlot"], 0);
  // JSON numbers are doubles, and 0.3f widened to double is not equal to 0.3. The expected value
  // must take the same way through float.
  EXPECT_EQ(live["slots"][0]["params"], Json::array({static_cast<double>(0.3f)}));
}

TEST_F(HubOps, PresetNamesInPages) {
  device().select_preset(5);
  const Json r = call(20);
  ASSERT_TRUE(r["success"]) << r;
  const Json& names = r["data"]["names"];
  ASSERT_EQ(names.size(), 64u);
  EXPECT_EQ(names[0], Json({{"name", "Patch 1"}, {"slot", 0}, {"valid", true}}));
  EXPECT_EQ(names[63], Json({{"name", ""}, {"slot", 63}, {"valid", false}}));
  EXPECT_EQ(r["data"]["activeSlot"], 5);
  const auto pages = sent(0x40);
  ASSERT_EQ(pages.size(), 8u);
  // Each request is [offset][count], from {0, 8} to {56, 8}.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(pages[i], (DevBytes{static_cast<std::uint8_t>(8 * i), 8}));
}

// A names page of its own making: [first][n] then the given slots' entries.
DevBytes names_page(std::uint8_t first, std::uint8_t n, const std::vector<std::uint8_t>& slots) {
  // The header is written as given and need not match the entries, which lets a test announce more
  // names than it delivers.
  DevBytes p{first, n};
  for (std::uint8_t s : slots) {
    // Ten bytes per entry. The digit is the slot modulo 10, so slot 13 would also be called
    // "Name3".
    p.insert(p.end(), {s, 1, 'N', 'a', 'm', 'e', static_cast<std::uint8_t>('0' + s % 10), 0, 0, 0});
  }
  return p;
}

TEST_F(HubOps, PresetNamePagesThatMisbehave) {
  // An empty first page ends the list.
  device().add_fault(Fault::reply(0x40, 0, names_page(0, 0, {})));
  EXPECT_EQ(call(20)["data"]["names"], Json::array());

  // n = 8 with only five full entries: those five, and the next page at offset 8.
  device().reset();
  device().clear_received();
  DevBytes five = names_page(0, 8, {0, 1, 2, 3, 4});
  five.push_back(5);  // a partial sixth entry
  device().add_fault(Fault::reply(0x40, 0, five));
  const Json r = call(20)["data"]["names"];
  // Slots 5 to 7 are lost, because the offset moves on by the announced 8 and not by the five
  // entries found. The seven remaining pages bring 7 * 8 = 56 names.
  EXPECT_EQ(r.size(), 5u + 56u);
  EXPECT_EQ(sent(0x40)[1], (DevBytes{8, 8}));

  // A second entry for slot 3 is dropped; the first one stays.
  device().reset();
  device().add_fault(Fault::reply(0x40, 0, names_page(0, 2, {3, 3})));
  const Json dup = call(20)["data"]["names"];
  EXPECT_EQ(sent(0x40)[1], (DevBytes{2, 8}));  // the next page starts at offset 0 + n
  // Slot 3 arrived before slot 2, which came with the page at offset 2, yet it stands at index 1:
  // the list is in slot order. That later page has its own entry for slot 3, which does not
  // replace "Name3" either.
  EXPECT_EQ(dup[1], Json({{"name", "Name3"}, {"slot", 3}, {"valid", true}}));

  // A page that starts elsewhere than asked fails, unless the option flag is set.
  device().reset();
  device().add_fault(Fault::reply(0x40, 0, names_page(8, 8, {8, 9})));
  EXPECT_EQ(call(20), fail("e"));
  // The flag outlasts the call; HubTest::SetUp turns it off again before each test.
  call(38, {{"e", 1}});
  device().add_fault(Fault::reply(0x40, 0, names_page(8, 8, {8, 9})));
  EXPECT_TRUE(call(20)["success"]);
}

TEST_F(HubOps, ReadPresetInChunks) {
  EXPECT_EQ(call(21, {{"s", 64}}), fail("e"));
  EXPECT_TRUE(device().received().empty());

  const Json r = call(21, {{"s", 63}});
  ASSERT_TRUE(r["success"]) << r;
  // The expected value goes through the library's own decoder, so this checks that the bytes are
  // carried over whole, not that the decoder reads them correctly.
  const PresetData expect = normalize_preset(decode_preset_payload(devsim::PirodaxeDevice::factory_preset(63)));
  EXPECT_EQ(r["data"], preset_to_json(expect));
  EXPECT_EQ(r["data"]["name"], "Patch 64");

  // 450 bytes come in three replies at offsets 0, 200 and 400.
  DevBytes big = devsim::PirodaxeDevice::factory_preset(2);
  while (big.size() < 450) {
    // Each filler item is a tag, a one-byte length and its zeros, hence the limit of 255 and the 2
    // taken off for the header. With 300 bytes missing, the first item takes 257 and the second
    // 43, of which 41 are zeros.
    const std::size_t n = std::min<std::size_t>(255, 450 - big.size() - 2);
    big.push_back(0x7E);
    big.push_back(static_cast<std::uint8_t>(n));
    big.insert(big.end(), n, 0);
  }
  ASSERT_EQ(big.size(), 450u);
  device().set_preset_payload(2, big);
  device().clear_received();
  EXPECT_TRUE(call(21, {{"s", 2}})["success"]);
  const auto reads = sent(0x41);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0], (DevBytes{2, 0, 0, 200}));
  EXPECT_EQ(reads[1], (DevBytes{2, 200, 0, 200}));
  // The offset is sent low byte first: 144 + 1 * 256 = 400. The count stays 200 although only 50
  // bytes are left.
  EXPECT_EQ(reads[2], (DevBytes{2, 144, 1, 200}));

  // A second reply that echoes offset 0 fails the read.
  DevBytes wrong{2, 0, 0, 0xC2, 1};
  // Five header bytes (slot, offset, total) and 200 of data. The total 0xC2, 1 is 450 as in the
  // good replies, so only the repeated offset is wrong.
  wrong.resize(205, 0);
  device().add_fault(Fault::reply(0x41, 0, wrong, 1));
  EXPECT_EQ(call(21, {{"s", 2}}), fail("e"));
}

TEST_F(HubOps, ReadPresetEdgeReplies) {
  // Total 0 and no data: the default preset.
  device().add_fault(Fault::reply(0x41, 0, {4, 0, 0, 0, 0}));
  EXPECT_EQ(call(21, {{"s", 4}})["data"], preset_to_json(normalize_preset(decode_preset_payload({}))));

  device().clear_received();
  // Total 300 with 350 bytes in the first reply: the payload is cut to 300, so a volume item
  // at byte 300 does not count.
  DevBytes payload = devsim::PirodaxeDevice::factory_preset(4);
  // The factory content must end before byte 300; otherwise the cut would remove real items and
  // the comparison with the factory preset would fail for another reason.
  ASSERT_LT(payload.size(), 300u);
  payload.resize(350, 0);  // zero tags with zero length are skipped items
  payload[300] = 0x22, payload[301] = 1, payload[302] = 7;
  // The total is 0x2C + 256 = 300. The first reply already covers it, so no second read is sent.
  DevBytes more{4, 0, 0, 0x2C, 1};
  more.insert(more.end(), payload.begin(), payload.end());
  device().add_fault(Fault::reply(0x41, 0, more));
  const Json r = call(21, {{"s", 4}});
  ASSERT_TRUE(r["success"]);
  EXPECT_EQ(sent(0x41).size(), 1u);
  EXPECT_EQ(r["data"], preset_to_json(normalize_preset(decode_preset_payload(devsim::PirodaxeDevice::factory_preset(4)))));
}

TEST_F(HubOps, ActiveSlotPlaysOverTheStoredPresetOnlyWithTheFlag) {
  device().select_preset(1);
  // Turning the knob changes what is playing but not the stored preset. Without the flag the read
  // returns the stored value, with it the live one.
  device().turn_knob(0, 0, 0.9f);
  EXPECT_NE(call(21, {{"s", 1}})["data"]["slots"][0]["params"][0], static_cast<double>(0.9f));
  call(38, {{"e", 1}});
  EXPECT_EQ(call(21, {{"s", 1}})["data"]["slots"][0]["params"][0], static_cast<double>(0.9f));
}

PresetData full_preset() {
  PresetData p = normalize_preset({});
  p.name = "Full";
  // 0.125 is exact in binary, so the values can be compared for equality after JSON and the
  // payload.
  for (auto& s : p.slots) s.params.assign(12, 0.125f);  // 577 payload bytes
  return p;
}

TEST_F(HubOps, ApplyPresetInChunksWithTheirCrc) {
  const PresetData p = full_preset();
  const Json reply = call(22, {{"s", 7}, {"p", preset_to_json(p)}, {"a", true}});
  EXPECT_EQ(reply, ok({{"message", "Preset applied"}}));
  // Slot, the apply flag, then the length low byte first: 0x0241 = 577.
  EXPECT_EQ(sent(0x42), (std::vector<DevBytes>{{7, 1, 0x41, 0x02}}));
  const auto chunks = sent(0x43);
  ASSERT_EQ(chunks.size(), 3u);
  // Each chunk begins with its own offset, here 0x0190 = 400, which leaves 577 - 400 = 177 bytes
  // for the third.
  EXPECT_EQ((DevBytes{chunks[2][0], chunks[2][1]}), (DevBytes{0x90, 0x01}));
  EXPECT_EQ(chunks[2].size(), 2u + 177u);
  EXPECT_EQ(normalize_preset(decode_preset_payload(device().preset_payload(7))), p);

  // The option flag: a 200 ms pause, then 64-byte chunks.
  device().clear_received();
  call(38, {{"e", 1}});
  EXPECT_EQ(call(22, {{"s", 8}, {"p", preset_to_json(p)}, {"a", 1}}), ok({{"message", "Preset applied"}}));
  EXPECT_EQ(sent(0x42)[0][1], 0);  // "a" is true only as the JSON value true
  const auto r = device().received();
  ASSERT_EQ(sent(0x43).size(), 10u);
  // 577 = 9 * 64 + 1, so the tenth chunk holds one byte after its two offset bytes.
  EXPECT_EQ(sent(0x43)[9].size(), 3u);
  EXPECT_GE(r[1].at - r[0].at, std::chrono::milliseconds(200));
}

TEST_F(HubOps, ApplyPresetFailures) {
  const Json p = preset_to_json(full_preset());
  // A missing preset and an incomplete one give different errors. Both, like the slot out of
  // range, are found before anything is sent.
  EXPECT_EQ(call(22, {{"s", 3}}), fail("E_4004"));
  EXPECT_EQ(call(22, {{"s", 3}, {"p", Json::object()}}), fail("Invalid preset: missing field `name`"));
  EXPECT_EQ(call(22, {{"s", 64}, {"p", p}}), fail("e"));
  EXPECT_TRUE(device().received().empty());

  // A refused chunk sends the abort once; a refused begin does not.
  device().add_fault(Fault::reply(0x43, 3, {}, 1));
  EXPECT_EQ(call(22, {{"s", 3}, {"p", p}}), fail("e"));
  // The first chunk is accepted and the second refused, so the third is not sent.
  EXPECT_EQ(sent(0x43).size(), 2u);
  EXPECT_EQ(sent(0x45).size(), 1u);
  device().clear_received();
  device().add_fault(Fault::reply(0x42, 1, {}));
  EXPECT_EQ(call(22, {{"s", 3}, {"p", p}}), fail("e"));
  EXPECT_TRUE(sent(0x45).empty());
  EXPECT_TRUE(sent(0x43).empty());
}

TEST_F(HubOps, SavePreset) {
  EXPECT_EQ(call(23, {{"s", 12}}), ok({{"message", "Preset saved"}}));
  EXPECT_EQ(device().saves(12), 1u);
  EXPECT_EQ(call(23, {{"s", 64}}), fail("e"));
  device().add_fault(Fault::reply(0x46, 9, {}));
  // The fault covers one reply only, so a repeat would have succeeded: unlike busy, this status is
  // not retried.
  EXPECT_EQ(call(23, {{"s", 12}}), fail("e"));
}

}  // namespace
}  // namespace oskelo::pirodaxe::testing
