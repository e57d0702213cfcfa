// Operations 61 to 95 through a2 against the simulated KT730: replies, what reaches the device,
// writes read back, short replies, and the refusals that send nothing.
#include <numeric>

#include "kt730_bench.h"

namespace oskelo::kt730::testing {
namespace {

using Kt730Ops = Kt730Test;

const Json kFields = {{"type", 1},    {"channel", 2},    {"data1", 200}, {"min", 3},    {"max", 100},
                      {"default", 50}, {"behavior", 4}, {"outputs", 7},  {"sysex", 130}};
// As the device stores it: every byte with bit 7 cleared.
const Json kStored = {{"type", 1},    {"channel", 2},    {"data1", 72}, {"min", 3},   {"max", 100},
                      {"default", 50}, {"behavior", 4}, {"outputs", 7}, {"sysex", 2}};

Json merged(Json a, const Json& b) {
  a.update(b);
  return a;
}

DevBytes counting(std::size_t n, int first = 0, int step = 1) {
  DevBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + step * static_cast<int>(i));
  return b;
}

TEST_F(Kt730Ops, ReadsOfTheFactoryDevice) {
  const Json factory_encoder2 = {{"type", 0}, {"channel", 0}, {"data1", 22}, {"min", 0}, {"max", 127},
                                 {"default", 64}, {"behavior", 0}, {"outputs", 15}, {"sysex", 0}};
  const Json zeros = {{"type", 0}, {"channel", 0}, {"data1", 0}, {"min", 0}, {"max", 0},
                      {"default", 0}, {"behavior", 0}, {"outputs", 0}, {"sysex", 0}};
  const Json pedal = {{"type", 0}, {"channel", 0}, {"data1", 11}, {"min", 0}, {"max", 127},
                      {"default", 0}, {"behavior", 0}, {"outputs", 15}, {"sysex", 0}};
  struct Case {
    std::uint32_t op;
    Json request;
    Json reply;
  } cases[] = {
      {61, Json::object(), ok({{"text", "KT730"}})},
      {62, Json::object(), ok(Json::parse(R"({"encoders":4,"presets":96,"protocol":1,"typeMask":3,"outputMask":15,
         "presetStore":1,"firmware":"1.4.12","featureFlags":17,"features":{"usbHost":true,"midiOut":false,
         "ledState":false,"uartDetails":false,"groupedPresets":true,"editKeyState":false,"bleMidiState":false}})"))},
      {63, Json::object(), ok({{"mode", 1}, {"active", 0}, {"selected", 0}, {"page", 0}, {"target", 0}, {"subject", 0}})},
      {65, {{"preset", 2}}, ok({{"preset", 2}, {"label", "PRESET03"}})},
      {73, {{"encoder", 2}}, ok(merged(factory_encoder2, {{"encoder", 2}, {"current", 64}}))},
      {75, {{"event", 1}, {"control", 9}}, ok(merged(zeros, {{"event", 1}, {"control", 9}}))},
      {77, Json::object(), ok(merged(pedal, {{"pedal", 1}, {"current", 0}}))},
      {79, {{"preset", 0}, {"encoder", 2}}, ok(merged(factory_encoder2, {{"preset", 0}, {"encoder", 2}}))},
      {81, {{"preset", 3}, {"event", 2}, {"control", 5}},
       ok(merged(zeros, {{"preset", 3}, {"event", 2}, {"control", 5}}))},
      {83, {{"preset", 4}}, ok(merged(pedal, {{"preset", 4}, {"pedal", 1}}))},
      {85, {{"preset", 0}}, ok({{"preset", 0}, {"led", 1}, {"mode", 0}, {"mask", 15}})},
      {87, {{"preset", 1}, {"action", 2}, {"encoder", 3}},
       ok({{"preset", 1}, {"action", 2}, {"encoder", 3}, {"label", ""}})},
      {90, {{"command", 0x26}}, ok({{"command", 0x26}, {"raw", {6, 0, 0}}})},
      {91, {{"preset", 1}, {"slot", 2}}, ok({{"preset", 1}, {"slot", 2}, {"valueIndex", 127}, {"body", Json::array()}})},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.op, c.request), c.reply) << c.op;
}

TEST_F(Kt730Ops, ShortRepliesReadAsDefaultsOrFailWithE) {
  struct Case {
    std::uint32_t op;
    std::uint8_t command;
    DevBytes data;
    Json request;
    Json reply;  // the whole reply, or just the keys to check in its data
    bool whole;
  } cases[] = {
      {62, 0x02, {4, 20, 1, 3, 15, 1}, Json::object(), {{"presetStore", -1}, {"firmware", "unknown"}, {"featureFlags", 0}}, false},
      {62, 0x02, {4, 20, 1, 3}, Json::object(), fail("e"), true},
      {64, 0x10, {1, 0, 9}, {{"preset", 1}}, ok({{"preset", 1}, {"active", 0}, {"checksum", 9}, {"slot", 0}, {"seq", 0}}), true},
      {64, 0x10, {1, 0, 9, 4, 5}, {{"preset", 1}}, {{"slot", 4}, {"seq", 5}}, false},
      {64, 0x10, {1, 0, 9, 4, 5, 2}, {{"preset", 1}}, {{"seq", 261}}, false},
      {64, 0x10, {1, 0}, {{"preset", 1}}, fail("e"), true},
      {65, 0x14, {3, 8, 'A', 'B'}, {{"preset", 3}}, ok({{"preset", 3}, {"label", "AB"}}), true},
      {73, 0x20, {2, 0, 1, 7, 0, 127, 64, 0, 15, 0}, {{"encoder", 2}}, fail("e"), true},
      {73, 0x20, {2, 0, 1, 7, 0, 127, 64, 0, 15, 0, 33}, {{"encoder", 2}},
       ok({{"type", 0}, {"channel", 1}, {"data1", 7}, {"min", 0}, {"max", 127}, {"default", 64}, {"behavior", 0},
           {"outputs", 15}, {"sysex", 0}, {"encoder", 2}, {"current", 33}}),
       true},
      {79, 0x10, {5, 0, 3}, {{"preset", 5}, {"encoder", 3}}, {{"preset", 5}, {"encoder", 3}, {"max", 0}, {"sysex", 0}}, false},
      {85, 0x10, {1, 3, 1, 2}, {{"preset", 1}}, fail("e"), true},
      {85, 0x10, {1, 3, 1, 2, 5}, {{"preset", 1}}, ok({{"preset", 1}, {"led", 1}, {"mode", 2}, {"mask", 5}}), true},
      {87, 0x34, {1, 2, 3, 9, 'P', 'L'}, {{"preset", 1}, {"action", 2}, {"encoder", 3}}, {{"label", "PL"}}, false},
      {69, 0x16, {}, Json::object(), ok({{"restored", 0}}), true},
  };
  for (const Case& c : cases) {
    device().add_fault(Fault::reply(c.command, c.data));
    const Json r = call(c.op, c.request);
    if (c.whole) {
      EXPECT_EQ(r, c.reply) << c.op << " " << c.reply;
    } else {
      ASSERT_TRUE(r["success"]) << c.op;
      for (const auto& [key, value] : c.reply.items()) EXPECT_EQ(r["data"][key], value) << c.op << " " << key;
    }
  }
}

TEST_F(Kt730Ops, LabelsAreWrittenAndReadBack) {
  EXPECT_EQ(call(66, {{"preset", 2}, {"label", "LEAD"}}), ok({{"preset", 2}, {"label", "LEAD"}}));
  EXPECT_EQ(sent(0x15), (std::vector<DevBytes>{{2, 4, 'L', 'E', 'A', 'D'}}));
  EXPECT_EQ(sent(0x14).size(), 1u) << "the write is followed by its read";
  EXPECT_EQ(call(66, {{"preset", 2}, {"label", ""}}), ok({{"preset", 2}, {"label", ""}}));
  EXPECT_EQ(sent(0x15).back(), (DevBytes{2, 0}));
  EXPECT_EQ(call(66, {{"preset", 1}, {"label", "ABCDEFGH"}})["data"]["label"], "ABCDEFGH");

  EXPECT_EQ(call(88, {{"preset", 1}, {"action", 2}, {"encoder", 3}, {"label", "TAP TEMPO!"}}),
            ok({{"preset", 1}, {"action", 2}, {"encoder", 3}, {"label", "TAP TEMPO!"}}));
  EXPECT_EQ(call(87, {{"preset", 1}, {"action", 2}, {"encoder", 3}})["data"]["label"], "TAP TEMPO!");
}

TEST_F(Kt730Ops, RefusalsSendNothing) {
  const Json no_sysex = [] {
    Json j = kFields;
    j.erase("sysex");
    return j;
  }();
  struct Case {
    std::uint32_t op;
    Json request;
    Json reply;
  } cases[] = {
      {66, {{"preset", 1}, {"label", "ABCDEFGHI"}}, fail("e")},
      {66, {{"preset", 1}, {"label", "A\tB"}}, fail("e")},
      {66, {{"preset", 1}, {"label", "caf\xC3\xA9"}}, fail("e")},
      {66, {{"preset", 256}, {"label", "A"}}, fail("e")},
      {88, {{"preset", 1}, {"action", 0}, {"encoder", 0}, {"label", "ELEVEN CHRS"}}, fail("e")},
      {90, {{"command", 0x30}}, fail("e")},
      {90, {{"command", 0x7E}}, fail("e")},
      {74, {{"encoder", 1}, {"fields", no_sysex}}, fail("e")},
      {74, {{"encoder", 1}, {"fields", {1, 2, 3}}}, fail("e")},
      {78, Json::object(), fail("e")},
      {92, {{"preset", 0}, {"slot", 0}, {"valueIndex", 127}, {"body", counting(129)}}, fail("e")},
      {92, {{"preset", 0}, {"slot", 0}, {"valueIndex", 10}, {"body", counting(10)}}, fail("e")},
      {94, {{"preset", 0}, {"slot", 0}, {"valueIndex", 0}, {"body", Json::array()}}, fail("e")},
      {94, {{"preset", 0}, {"slot", 0}, {"valueIndex", 0}}, fail("Missing field 'body'")},
      {92, {{"preset", 0}, {"slot", 0}, {"valueIndex", 0}, {"body", {1, 256}}},
       fail("Invalid 'body': invalid value: integer `256`, expected u8")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.op, c.request), c.reply) << c.op << " " << c.request;
    EXPECT_TRUE(device().received().empty()) << c.op << " " << c.request;
  }
}

TEST_F(Kt730Ops, ControlMessagesAreWrittenMaskedAndAnsweredAsStored) {
  struct Case {
    std::uint32_t op;
    Json request;
    std::uint8_t command;
    DevBytes head;  // the payload before the record
    Json echoes;    // the keys the answering read adds
  } cases[] = {
      {74, {{"encoder", 1}}, 0x21, {1}, {{"encoder", 1}, {"current", 64}}},
      {76, {{"event", 2}, {"control", 9}}, 0x23, {2, 9}, {{"event", 2}, {"control", 9}}},
      {78, Json::object(), 0x25, {}, {{"pedal", 1}, {"current", 0}}},
      {80, {{"preset", 130}, {"encoder", 3}}, 0x11, {2, 0, 3}, {{"preset", 2}, {"encoder", 3}}},
      {82, {{"preset", 4}, {"event", 1}, {"control", 15}}, 0x11, {4, 1, 1, 15}, {{"preset", 4}, {"event", 1}, {"control", 15}}},
      {84, {{"preset", 5}}, 0x11, {5, 2, 1}, {{"preset", 5}, {"pedal", 1}}},
  };
  for (const Case& c : cases) {
    device().clear_received();
    const Json r = call(c.op, merged(c.request, {{"fields", kFields}}));
    EXPECT_EQ(r, ok(merged(kStored, c.echoes))) << c.op;
    DevBytes payload = c.head;
    for (int b : {1, 2, 72, 3, 100, 50, 4, 7, 2}) payload.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(sent(c.command), std::vector<DevBytes>{payload}) << c.op;
  }
  // The array form carries the same record.
  EXPECT_EQ(call(74, {{"encoder", 0}, {"fields", {1, 2, 200, 3, 100, 50, 4, 7, 130}}}),
            ok(merged(kStored, {{"encoder", 0}, {"current", 64}})));

  EXPECT_EQ(call(86, {{"preset", 3}, {"mode", 2}, {"mask", 0x85}}), ok({{"preset", 3}, {"led", 1}, {"mode", 2}, {"mask", 5}}));
}

TEST_F(Kt730Ops, AFailedWriteIsNotReadBackAndAFailedReadIsTheWritesAnswer) {
  device().add_fault(Fault::status_of(0x21, 3));
  EXPECT_EQ(call(74, {{"encoder", 1}, {"fields", kFields}}), fail("e"));
  EXPECT_TRUE(sent(0x20).empty());

  device().add_fault(Fault::on(FaultKind::kSilence, 0x20));
  const Json r = call(74, {{"encoder", 1}, {"fields", kFields}});
  const auto heard = device().received();
  ASSERT_FALSE(heard.empty());
  char expected[80];
  std::snprintf(expected, sizeof expected, "Timed out waiting for KT730 response (cmd=0x20, seq=0x%02X)", heard.back().seq);
  EXPECT_EQ(heard.back().command, 0x20);
  EXPECT_EQ(r, fail(expected));
  EXPECT_EQ(device().live_encoder(1)[2], 72) << "the write itself went through";
}

TEST_F(Kt730Ops, PresetSaveLoadAndFactoryReset) {
  EXPECT_EQ(call(67), ok({{"saved", true}, {"preset", nullptr}}));
  EXPECT_EQ(call(67, {{"preset", 200}}), ok({{"saved", true}, {"preset", 200}}));
  EXPECT_EQ(call(67, {{"preset", -56}}), ok({{"saved", true}, {"preset", 200}}));
  EXPECT_EQ(call(67, {{"preset", 1.5}}), ok({{"saved", true}, {"preset", nullptr}}));
  EXPECT_EQ(call(67, {{"preset", "3"}}), ok({{"saved", true}, {"preset", nullptr}}));
  EXPECT_EQ(sent(0x12), (std::vector<DevBytes>{{}, {0x48}, {0x48}, {}, {}}));
  EXPECT_EQ(device().saves(0), 3u) << "no preset: the active one";
  EXPECT_EQ(device().saves(72), 2u);

  EXPECT_EQ(call(68, {{"preset", 130}}), ok({{"loaded", 130}}));
  EXPECT_EQ(sent(0x13), std::vector<DevBytes>{{2}});
  EXPECT_EQ(device().active_preset(), 2);
  EXPECT_EQ(call(64, {{"preset", 2}})["data"]["active"], 1);
  EXPECT_EQ(call(67, {{"preset", 2}})["success"], true);
  EXPECT_EQ(call(64, {{"preset", 2}})["data"]["seq"], 1);

  call(66, {{"preset", 0}, {"label", "MINE"}});
  EXPECT_EQ(call(69), ok({{"restored", 96}}));
  EXPECT_EQ(sent(0x16), (std::vector<DevBytes>{{'F', 'A', 'C', 'T', 'O', 'R', 'Y'}}));
  EXPECT_EQ(device().preset_label(0), "PRESET01");
}

TEST_F(Kt730Ops, EditModeInjectionResetAndDetach) {
  EXPECT_EQ(call(71), ok({{"edit", true}}));
  EXPECT_TRUE(device().edit_mode());
  EXPECT_EQ(call(72), ok({{"edit", false}}));
  EXPECT_FALSE(device().edit_mode());

  EXPECT_EQ(call(89, {{"event", 3}, {"control", 12}, {"repeat", 2}}), ok({{"injected", true}}));
  const Json state = call(63)["data"];
  EXPECT_EQ(state["target"], 3);
  EXPECT_EQ(state["subject"], 12);

  EXPECT_EQ(call(70), ok({{"reset", true}}));
  EXPECT_EQ(sent(0x7F), (std::vector<DevBytes>{{'R', 'E', 'S', 'E', 'T'}}));
  EXPECT_EQ(call(95), ok({{"detached", true}}));  // reconnects first: the reset dropped the link
  EXPECT_EQ(sim().mode(), devsim::Kt730Sim::Mode::kLoader);
  EXPECT_EQ(call(61), fail("e")) << "the controller is gone from MIDI";
}

TEST_F(Kt730Ops, TemplatesAreWrittenInChunksAndReadBack) {
  DevBytes sysex_body = counting(40, 100);  // bytes up to 139: the SysEx kind keeps seven bits
  Json sysex_expected = Json::array();
  for (std::uint8_t b : sysex_body) sysex_expected.push_back(b & 0x7F);
  EXPECT_EQ(call(92, {{"preset", 1}, {"slot", 2}, {"valueIndex", 5}, {"body", sysex_body}}),
            ok({{"preset", 1}, {"slot", 2}, {"valueIndex", 5}, {"body", sysex_expected}}));
  const auto sysex_chunks = sent(0x37);
  ASSERT_EQ(sysex_chunks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sysex_chunks[i][5], 16 * i) << "offset";
    EXPECT_EQ(sysex_chunks[i][7], i < 2 ? 16 : 8) << "count";
  }
  EXPECT_EQ(sent(0x36).size(), 3u) << "read back in the device's 16-byte chunks";

  const DevBytes custom_body = counting(40, 255, -6);  // full bytes survive as nibbles
  EXPECT_EQ(call(94, {{"preset", 1}, {"slot", 2}, {"valueIndex", 127}, {"body", custom_body}}),
            ok({{"preset", 1}, {"slot", 2}, {"valueIndex", 127}, {"body", custom_body}}));
  const auto custom_chunks = sent(0x39);
  ASSERT_EQ(custom_chunks.size(), 5u);
  for (const auto& c : custom_chunks) EXPECT_EQ(c.size(), 8u + 16u);
  EXPECT_EQ(device().custom_template(1, 2).body, custom_body);
  EXPECT_EQ(call(93, {{"preset", 1}, {"slot", 2}})["data"]["body"], custom_body);

  const DevBytes full = counting(128);
  EXPECT_EQ(call(92, {{"preset", 3}, {"slot", 0}, {"valueIndex", 127}, {"body", full}})["data"]["body"], full);
  EXPECT_EQ(sent(0x37).back()[3], 0);
  EXPECT_EQ(sent(0x37).back()[4], 1);

  device().clear_received();
  EXPECT_EQ(call(92, {{"preset", 1}, {"slot", 2}, {"valueIndex", 127}, {"body", Json::array()}}),
            ok({{"preset", 1}, {"slot", 2}, {"valueIndex", 127}, {"body", Json::array()}}));
  EXPECT_EQ(sent(0x37), (std::vector<DevBytes>{{1, 2, 127, 0, 0, 0, 0, 0}}));
  EXPECT_TRUE(device().sysex_template(1, 2).body.empty());
}

TEST_F(Kt730Ops, ATemplateChunkRefusedMidwayEndsTheWrite) {
  device().add_fault(Fault::status_of(0x37, 2, 1));
  EXPECT_EQ(call(92, {{"preset", 0}, {"slot", 1}, {"valueIndex", 127}, {"body", counting(40)}}), fail("e"));
  EXPECT_EQ(sent(0x37).size(), 2u);
  EXPECT_TRUE(sent(0x36).empty());
}

}  // namespace
}  // namespace oskelo::kt730::testing
