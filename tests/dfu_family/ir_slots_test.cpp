// IR slot operations 9, 10, 11, 12 and 37 against the simulated Darnok.
#include <gtest/gtest.h>

#include <cstring>

#include "bench.h"
#include "dfu_family/ir_wav.h"
#include "wav_fixture.h"

namespace oskelo::dfu_family::testing {
namespace {

using namespace std::chrono_literals;
using devsim::DfuFamilyDevice;

const Json kE = Json::parse(R"({"error":"e","success":false})");

// A RIFF image of integer samples at 44100 Hz.
Bytes wav(std::uint16_t channels, std::uint16_t bits, const Bytes& data) { return wav_image(1, channels, 44100, bits, data); }

Bytes stereo_ramp(std::size_t frames) {
  Bytes d;
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(c == 0 ? f * 10 : -static_cast<int>(f)));
      d.push_back(static_cast<std::uint8_t>(v & 0xFF));
      d.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  return d;
}

std::vector<DfuFamilyDevice::Received> commands(std::uint8_t command) {
  std::vector<DfuFamilyDevice::Received> out;
  for (const auto& r : device().received()) {
    if (r.command == command) out.push_back(r);
  }
  return out;
}

using IrSlotsTest = DfuFamilyTest;

TEST_F(IrSlotsTest, ListReadsAtMostNineWithoutPauses) {
  DfuFamilyDevice::Store s = DfuFamilyDevice::factory_store(Kind::kIr);
  s.count = 4;
  s.active.reset();
  s.slots[1].send_color = false;
  s.slots[2].raw_name = std::string(16, '\0');
  device().set_store(Kind::kIr, s);
  const Json reply = call(9, {{"k", "darnok"}});
  ASSERT_TRUE(reply["success"].get<bool>()) << reply.dump();
  const Json& d = reply["data"];
  EXPECT_FALSE(d.contains("mock"));
  EXPECT_EQ(d["slot_count"], 9);
  EXPECT_EQ(d["active_slot"], nullptr);
  ASSERT_EQ(d["slots"].size(), 9u);
  EXPECT_EQ(d["slots"][0]["name"], "Cab 1");
  EXPECT_EQ(d["slots"][0]["taps"], 256);
  EXPECT_EQ(d["slots"][1]["color"], Json::parse("[26,0,26]"));
  EXPECT_EQ(d["slots"][2]["name"], "");  // no number for a slot the device named with nothing
  EXPECT_EQ(d["slots"][4]["name"], "Slot 5");
  EXPECT_EQ(d["slots"][8]["color"], Json::parse("[26,0,26]"));
  const auto infos = commands(33);
  ASSERT_EQ(infos.size(), 4u);
  for (std::size_t i = 1; i < infos.size(); ++i) EXPECT_LT(infos[i].at - infos[i - 1].at, 2ms);

  // A device with more slots is read for nine; any refusal fails the list, status 3 too.
  s = DfuFamilyDevice::factory_store(Kind::kIr);
  s.count = 40;
  device().set_store(Kind::kIr, s);
  device().clear_received();
  EXPECT_EQ(call(9)["data"]["slot_count"], 9);
  EXPECT_EQ(device().received_count(33), 9u);
  device().add_fault(Fault::reply(33, 3, {}, 2));
  EXPECT_EQ(call(9), kE);
  device().add_fault(Fault::reply(32, 0, Bytes(19, 0)));
  EXPECT_EQ(call(9), kE);
}

TEST_F(IrSlotsTest, ChangesAreAnsweredFromTheSameLink) {
  const Json selected = call(10, {{"s", 5}});
  EXPECT_EQ(selected["data"]["active_slot"], 5);
  const Json coloured = call(11, {{"s", 5}, {"r", 9}, {"g", 8}, {"b", 7}});
  EXPECT_EQ(coloured["data"]["slots"][5]["color"], Json::parse("[9,8,7]"));
  // List, change, list: the device hears one information request before and one after.
  const auto sent = device().received();
  std::vector<std::uint8_t> order;
  for (const auto& r : sent) {
    if (r.command != 33) order.push_back(r.command);
  }
  EXPECT_EQ(order, (std::vector<std::uint8_t>{32, 34, 32, 32, 39, 32}));

  // The list's nine entries bound the slot, not the device's count: slot 6 of a device with
  // four slots goes to the device (which refuses it), slot 9 never does.
  DfuFamilyDevice::Store four = DfuFamilyDevice::factory_store(Kind::kIr);
  four.count = 4;
  device().set_store(Kind::kIr, four);
  device().clear_received();
  EXPECT_EQ(call(10, {{"s", 6}}), kE);
  ASSERT_EQ(commands(34).size(), 1u);
  EXPECT_EQ(commands(34)[0].payload, Bytes{6});
  for (const auto& [op, request] : std::vector<std::pair<std::uint32_t, Json>>{
           {10, {{"s", 9}}}, {11, {{"s", 9}, {"r", 0}, {"g", 0}, {"b", 0}}}, {37, {{"s", 9}}},
           {12, {{"s", 9}, {"p", write_file("one.wav", wav(1, 16, Bytes{1, 0}))}}}}) {
    device().clear_received();
    EXPECT_EQ(call(op, request), kE) << op;
    for (const auto& r : device().received()) EXPECT_TRUE(r.command == 32 || r.command == 33) << op;
  }
}

TEST_F(IrSlotsTest, ImportWritesTheImpulseResponseAndSelectsIt) {
  const Bytes image = wav(2, 16, stereo_ramp(2000));
  const Bytes expected = ir_bytes_from_wav(image).value();
  ASSERT_EQ(expected.size(), 4096u);
  const Json reply = call(12, {{"s", 3}, {"p", write_file("cab.wav", image)}, {"n", " Room "}});
  ASSERT_TRUE(reply["success"].get<bool>()) << reply.dump();
  EXPECT_EQ(device().content(Kind::kIr, 3), expected);
  const Json& e = reply["data"]["slots"][3];
  EXPECT_EQ(e["name"], "Room");
  EXPECT_EQ(e["taps"], 1024);
  EXPECT_EQ(e["active"], true);
  EXPECT_EQ(reply["data"]["active_slot"], 3);
  EXPECT_EQ(commands(36).size(), 64u);
  EXPECT_TRUE(bench().events().texts_to(kUploadPort).empty());

  // Silence in an 8-bit file stays silence on the device.
  ASSERT_TRUE(call(12, {{"s", 4}, {"p", write_file("quiet.wav", wav(1, 8, Bytes(100, 128)))}})["success"].get<bool>());
  EXPECT_EQ(device().content(Kind::kIr, 4), Bytes(400, 0));

  // Restore brings the factory response back.
  const Json restored = call(37, {{"s", 3}});
  EXPECT_EQ(restored["data"]["slots"][3]["name"], "Cab 4");
  EXPECT_EQ(device().content(Kind::kIr, 3), DfuFamilyDevice::factory_store(Kind::kIr).slots[3].factory);
}

TEST_F(IrSlotsTest, OnlyARefusedChunkAborts) {
  const std::string path = write_file("cab2.wav", wav(1, 16, Bytes(2000, 1)));
  device().add_fault(Fault::reply(36, 1, {}, 3));
  EXPECT_EQ(call(12, {{"s", 1}, {"p", path}}), kE);
  EXPECT_EQ(device().received_count(38), 1u);
  EXPECT_EQ(device().received_count(37), 0u);

  device().reset();
  device().add_fault(Fault::silence(36, 1, 3));
  EXPECT_EQ(call(12, {{"s", 1}, {"p", path}}), kE);
  EXPECT_EQ(device().received_count(38), 0u);
  EXPECT_EQ(device().content(Kind::kIr, 1), DfuFamilyDevice::factory_store(Kind::kIr).slots[1].factory);

  // A file that is not a WAV is refused before the device hears anything.
  device().clear_received();
  const Json bad = call(12, {{"s", 1}, {"p", write_file("bad.wav", Bytes{'n', 'o', 'p', 'e'})}});
  EXPECT_FALSE(bad["success"].get<bool>());
  EXPECT_NE(bad["error"], "e");
  EXPECT_TRUE(device().received().empty());
}

}  // namespace
}  // namespace oskelo::dfu_family::testing
