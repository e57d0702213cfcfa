// Snapshot header forms, record walks, event texts and the snapshot replay.
#include "pirodaxe/runtime_records.h"

#include <gtest/gtest.h>

#include <bit>

#include "pirodaxe/settings_records.h"

namespace oskelo::pirodaxe {
namespace {

// `n` records, each with `values` floats of 0.25.
Bytes records(int n, std::uint8_t values, std::uint8_t enabled = 1) {
  // A record has three header bytes, enabled, variant and value count, followed by four bytes per
  // value. The variant is set to the record's index, so records can be told apart. One record
  // takes 3 + 4 * values bytes.
  Bytes out;
  for (int i = 0; i < n; ++i) {
    out.insert(out.end(), {enabled, static_cast<std::uint8_t>(i), values});
    for (int v = 0; v < values; ++v) put_u32le(out, std::bit_cast<std::uint32_t>(0.25f));
  }
  return out;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SnapshotHeader, FormsAsTheRecordsFit) {
  struct Case {
    const char* what;
    Bytes payload;
    std::size_t records_at;
    std::uint8_t version, active, volume;
  };
  // Form 3 starts with version, active slot and volume. Form 2 has version and active slot, and
  // form 1 has the active slot alone, with version reported as 0. Forms 1 and 2 report a volume of
  // 100. Nothing in the payload names its form, so the parser picks one by where the records fit:
  // {7} plus eight 7-byte records is 57 bytes, and from offset 1 they use up the remaining 56.
  const Case cases[] = {
      {"form 3 wins when records fit from 3", cat({2, 5, 80}, records(8, 0)), 3, 2, 5, 80},
      {"two bytes are form 2 with no records", {4, 9}, 2, 4, 9, 100},
      {"fits only from 1", cat({7}, records(8, 1)), 1, 0, 7, 100},
      {"both fit, fewer trailing from 2", cat({3, 1}, records(8, 0)), 2, 3, 1, 100},
      {"fits from neither: form 2", {9, 9, 9, 9}, 2, 9, 9, 100},
  };
  for (const Case& c : cases) {
    auto h = parse_effect_records(c.payload);
    ASSERT_TRUE(h) << c.what;
    EXPECT_EQ(h->records_at, c.records_at) << c.what;
    EXPECT_EQ(h->version, c.version) << c.what;
    EXPECT_EQ(h->activeSlot, c.active) << c.what;
    EXPECT_EQ(h->presetVolume, c.volume) << c.what;
  }
  // Empty and one-byte payloads are refused. Two bytes are the shortest accepted header.
  EXPECT_FALSE(parse_effect_records(Bytes{}));
  EXPECT_FALSE(parse_effect_records(Bytes{1}));
}

TEST(SnapshotDecode, CapsValuesAtTwentyFourAndKeepsPartialRecords) {
  Bytes p{9, 9};
  // One record that claims 30 values, all of which are present, so the cap of 24 comes from the
  // decoder and not from a lack of data.
  p.insert(p.end(), {1, 3, 30});
  for (int v = 0; v < 30; ++v) put_u32le(p, std::bit_cast<std::uint32_t>(0.5f));
  auto s = decode_runtime_snapshot(p);
  ASSERT_TRUE(s);
  // 24 values are read; the walk goes on after them, reading the other 6 values as records.
  EXPECT_EQ(s->slots[0].params.size(), 24u);
  // Guards the index on the next line, since the decoder may return any number of slots.
  ASSERT_GT(s->slots.size(), 1u);
  EXPECT_FALSE(s->slots[1].enabled);  // bytes 00 00 00 of the 25th value
  // The replay of the same payload does not share the decoder's cap: all 30 values of slot 0
  // become events.
  auto replay = snapshot_replay_events(p);
  ASSERT_TRUE(replay);
  int param_events = 0;
  // The comparison adds 0 or 1. The slot test keeps out params of any records that follow the
  // first.
  for (const Json& e : *replay) param_events += e["t"] == "paramFinal" && e["slot"] == 0;
  EXPECT_EQ(param_events, 30);
}

TEST(SnapshotReplay, EventOrderAndVolumeRule) {
  // The volume byte of 150 is above the maximum, and the replay reports it as 100.
  auto form3 = snapshot_replay_events(cat({2, 4, 150}, records(8, 1)));
  ASSERT_TRUE(form3);
  // Two leading events for the active preset and the volume, then three per record: variant,
  // enabled and its single param. That makes 26.
  ASSERT_EQ(form3->size(), 2u + 8 * 3);
  EXPECT_EQ(print_json((*form3)[0]), R"({"slot":4,"t":"activePreset"})");
  EXPECT_EQ(print_json((*form3)[1]), R"({"t":"presetVolume","value":100})");
  EXPECT_EQ(print_json((*form3)[2]), R"({"slot":0,"t":"effectVariant","variant":0})");
  EXPECT_EQ(print_json((*form3)[3]), R"({"enabled":true,"slot":0,"t":"effectEnabled"})");
  EXPECT_EQ(print_json((*form3)[4]), R"({"param":0,"slot":0,"t":"paramFinal","value":0.25})");
  auto form1 = snapshot_replay_events(cat({7}, records(8, 1)));
  ASSERT_TRUE(form1);
  // A form 1 header carries no volume. The parser still reports 100 for it, but the replay must
  // not announce a volume that was not sent.
  for (const Json& e : *form1) EXPECT_NE(e["t"], "presetVolume");
  // Two bytes are form 2 without records. Unlike form 1, this form does give a volume event, with
  // the value 100.
  auto form2 = snapshot_replay_events(Bytes{3, 6});
  ASSERT_TRUE(form2);
  ASSERT_EQ(form2->size(), 2u);
  EXPECT_EQ(print_json((*form2)[1]), R"({"t":"presetVolume","value":100})");
  EXPECT_FALSE(snapshot_replay_events(Bytes{1}));
}

TEST(RuntimeEvents, TextsAndShortPayloads) {
  struct Case {
    std::uint16_t id;
    Bytes payload;
    const char* text;  // nullptr: no event
  };
  // A param payload is a slot, a param index and a little-endian float, six bytes in all. Extra
  // bytes are ignored, while one byte fewer gives no event.
  Bytes param{1, 2};
  put_u32le(param, std::bit_cast<std::uint32_t>(0.75f));
  Bytes param_long = param;
  param_long.insert(param_long.end(), {9, 9});
  Bytes param_nan{1, 2};
  // 0x7FC00000 is a quiet NaN. JSON has no such number, so the event is kept and its value becomes
  // null.
  put_u32le(param_nan, 0x7FC00000u);
  // Any non-zero byte counts as enabled, as the 5 in the second case shows. In the 0x67 settings,
  // 0xF4 is the signed byte -12, a USB volume of 255 is cut to 100 and MIDI channel 20 to 16. The
  // 0x69 event passes 150 through uncut, unlike the volume in a snapshot replay.
  const Case cases[] = {
      {0x60, {3}, R"({"slot":3,"t":"activePreset"})"},
      {0x61, {2, 5}, R"({"enabled":true,"slot":2,"t":"effectEnabled"})"},
      {0x61, {2}, nullptr},
      {0x62, param, R"({"param":2,"slot":1,"t":"paramFinal","value":0.75})"},
      {0x62, param_long, R"({"param":2,"slot":1,"t":"paramFinal","value":0.75})"},
      {0x62, Bytes(param.begin(), param.end() - 1), nullptr},
      {0x62, param_nan, R"({"param":2,"slot":1,"t":"paramFinal","value":null})"},
      {0x64, {0}, R"({"enabled":false,"t":"wirelessEnabled"})"},
      {0x67, {1, 1, 0, 0xF4, 255, 50, 20},
       R"({"btVolume":50,"inputGainDb":-12,"loopbackEnabled":false,"midiChannel":16,"t":"settings","usbVolume":100,"version":1,"wirelessEnabled":true})"},
      {0x67, {1, 1, 0, 0xF4, 255, 50}, nullptr},
      {0x69, {150}, R"({"t":"presetVolume","value":150})"},
      {0x63, {1}, nullptr},
      {0x65, {1, 2, 3, 4, 5, 6, 7}, nullptr},
      {0x70, {1}, nullptr},
  };
  for (const Case& c : cases) {
    auto e = runtime_event_json(c.id, c.payload);
    if (c.text == nullptr) {
      EXPECT_FALSE(e) << c.id;
    } else {
      ASSERT_TRUE(e) << c.id;
      EXPECT_EQ(print_json(*e), c.text);
    }
  }
}

TEST(SnapshotJson, FloatsAndKeys) {
  RuntimeSnapshot s{3, 1, 100, {{true, 2, {0.2f}}}};
  EXPECT_EQ(print_json(runtime_snapshot_to_json(s)),
            R"({"activeSlot":1,"presetVolume":100,"slots":[{"enabled":true,"params":[0.20000000298023224],"variant":2}],"version":3})");
}

TEST(SettingsRecords, BlockChangeAndHeartbeat) {
  // Seven bytes are used and the last two are ignored. 0x78 is 120 and is cut to 100, 0x32 is 50,
  // and 0x11 is 17 and is cut to 16.
  auto s = decode_settings_block(Bytes{3, 1, 0, 0xF4, 0x78, 0x32, 0x11, 0xAA, 0xBB});
  ASSERT_TRUE(s);
  EXPECT_EQ(print_json(settings_to_json(*s)),
            R"({"btVolume":50,"inputGainDb":-12,"loopbackEnabled":false,"midiChannel":16,"usbVolume":100,"version":3,"wirelessEnabled":true})");
  EXPECT_FALSE(decode_settings_block(Bytes{3, 1, 0, 0xF4, 0x78, 0x32}));

  // Starts from a change with no fields set and lets the caller assign some. Which fields were
  // assigned decides the mask bits of the encoded form.
  const auto change = [](auto&& fill) {
    PirodaxeSettingsChange c;
    fill(c);
    return c;
  };
  struct ChangeCase {
    PirodaxeSettingsChange change;
    Bytes payload;
  };
  // The first byte is a mask with one bit per field that is set, and the values follow in
  // ascending bit order. Setting wireless and the Bluetooth volume gives 0x01 + 0x10 = 0x11, then
  // 0x00 and 0x28. Values are limited first: a gain of -35 is sent as 0xEC, which is -20, and a
  // MIDI channel of -3 as 0. A field set to false or 0 still takes its bit and its byte.
  const ChangeCase changes[] = {
      {change([](auto&) {}), {0x00}},
      {change([](auto& c) { c.inputGainDb = -35; }), {0x04, 0xEC}},
      {change([](auto& c) { c.inputGainDb = 35; }), {0x04, 0x14}},
      {change([](auto& c) { c.wirelessEnabled = false, c.btVolume = 40; }), {0x11, 0x00, 0x28}},
      {change([](auto& c) { c.usbVolume = 250, c.midiChannel = -3; }), {0x28, 0x64, 0x00}},
      {PirodaxeSettingsChange{true, true, 0, 1, 2, 3}, {0x3F, 1, 1, 0, 1, 2, 3}},
  };
  for (const ChangeCase& c : changes) EXPECT_EQ(encode_settings_change(c.change), c.payload);

  struct BeatCase {
    Bytes payload;
    const char* text;
  };
  // Byte 0 selects the source, and the lease is in bytes 2 and 3, low byte first: 0x10, 0x27 is
  // 0x2710, or 10000 ms. Byte 1 has no effect, even as 0xFF. A payload too short for the lease
  // reads as 0 instead of failing.
  const BeatCase beats[] = {
      {{1, 0, 0x10, 0x27}, R"({"leaseMs":10000,"routeSrc":"usb"})"},
      {{}, R"({"leaseMs":0,"routeSrc":"unknown"})"},
      {{2}, R"({"leaseMs":0,"routeSrc":"ble"})"},
      {{5, 0, 1, 0}, R"({"leaseMs":1,"routeSrc":"unknown"})"},
      {{0, 0xFF, 0xE8, 0x03}, R"({"leaseMs":1000,"routeSrc":"uart"})"},
  };
  for (const BeatCase& c : beats) EXPECT_EQ(print_json(heartbeat_to_json(decode_heartbeat(c.payload))), c.text);
}

}  // namespace
}  // namespace oskelo::pirodaxe
