// AMP slot operations 4, 5, 6, 7 and 36 and the slot writer, against the simulated Darnok.
#include <gtest/gtest.h>

#include <zlib.h>

#include "bench.h"
#include "dfu_family/slots.h"

namespace oskelo::dfu_family::testing {
namespace {

using namespace std::chrono_literals;
using Store = devsim::DfuFamilyDevice::Store;
using Slot = devsim::DfuFamilyDevice::Slot;

const Json kE = Json::parse(R"({"error":"e","success":false})");

std::uint32_t crc_of(const Bytes& b) { return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

std::vector<devsim::DfuFamilyDevice::Received> commands(std::uint8_t command) {
  std::vector<devsim::DfuFamilyDevice::Received> out;
  for (const auto& r : device().received()) {
    if (r.command == command) out.push_back(r);
  }
  return out;
}

std::vector<double> progress_values() {
  std::vector<double> out;
  for (const std::string& t : bench().events().texts_to(kUploadPort)) {
    const Json e = Json::parse(t);
    EXPECT_EQ(e["phase"], "Uploading");
    out.push_back(e["progress"].get<double>());
  }
  return out;
}

using AmpSlotsTest = DfuFamilyTest;

TEST_F(AmpSlotsTest, ListShowsTheDeviceSlotsPaddedToNine) {
  Store s = devsim::DfuFamilyDevice::factory_store(Kind::kAmp);
  s.count = 12;
  s.active = 2;
  s.slots.resize(12);
  s.slots[0].raw_name = std::string(16, '\0');
  s.slots[1].raw_name = "ABCDEFGHIJKLMNOP";
  s.slots[3].send_color = false;
  device().set_store(Kind::kAmp, s);
  device().end_amp_list_at(5);

  const Json reply = call(4, {{"k", "darnok"}});
  ASSERT_TRUE(reply["success"].get<bool>()) << reply.dump();
  const Json& d = reply["data"];
  EXPECT_EQ(d["slot_count"], 12);
  EXPECT_EQ(d["slot_size"], 65536);
  EXPECT_EQ(d["active_slot"], 2);
  EXPECT_EQ(d["mock"], false);
  ASSERT_EQ(d["slots"].size(), 9u);
  EXPECT_EQ(d["slots"][0]["name"], "Slot 1");
  EXPECT_EQ(d["slots"][1]["name"], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(d["slots"][2]["active"], true);
  EXPECT_EQ(d["slots"][2]["length"], 1200);
  EXPECT_EQ(d["slots"][2]["crc32"], crc_of(device().content(Kind::kAmp, 2)));
  EXPECT_EQ(d["slots"][2]["color"], Json::parse("[80,200,10]"));
  EXPECT_EQ(d["slots"][3]["color"], Json::parse("[26,26,0]"));
  // Status 3 at index 5 ended the reading: placeholders from there.
  EXPECT_EQ(d["slots"][5], Json::parse(R"({"active":false,"color":[26,26,0],"crc32":0,"effective_user":false,)"
                                       R"("factory_present":false,"index":5,"length":0,"name":"Slot 6",)"
                                       R"("used":false,"user_present":false})"));
  const auto infos = commands(16);
  ASSERT_EQ(infos.size(), 6u);
  for (std::size_t i = 1; i < infos.size(); ++i) EXPECT_GE(infos[i].at - infos[i - 1].at, 2ms);
}

TEST_F(AmpSlotsTest, ListEdges) {
  // No slots: nine placeholders and no slot request at all.
  Store none = devsim::DfuFamilyDevice::factory_store(Kind::kAmp);
  none.count = 0;
  device().set_store(Kind::kAmp, none);
  const Json empty = call(4);
  EXPECT_EQ(empty["data"]["slot_count"], 9);
  EXPECT_EQ(empty["data"]["slots"][8]["name"], "Slot 9");
  EXPECT_EQ(device().received_count(16), 0u);

  // A short information reply, and a refusal of the information request, fail the list.
  device().reset();
  device().add_fault(Fault::reply(1, 0, Bytes(19, 0)));
  EXPECT_EQ(call(4), kE);
  device().add_fault(Fault::reply(1, 1, Bytes(20, 0)));
  EXPECT_EQ(call(4), kE);
  EXPECT_EQ(device().received_count(16), 0u);

  // A refusal other than status 3 fails the whole list.
  device().reset();
  device().add_fault(Fault::reply(16, 2, {}, 4));
  EXPECT_EQ(call(4), kE);
  device().reset();
  device().add_fault(Fault::reply(16, 0, Bytes(25, 0), 1));
  EXPECT_EQ(call(4), kE);
}

TEST_F(AmpSlotsTest, SelectColourAndRestoreAnswerAFreshList) {
  const Json selected = call(5, {{"s", 4}, {"k", "darnok"}});
  EXPECT_EQ(selected["data"]["active_slot"], 4);
  EXPECT_EQ(selected["data"]["slots"][4]["active"], true);

  const Json coloured = call(6, {{"s", 3}, {"r", 1}, {"g", 2}, {"b", 250}});
  EXPECT_EQ(coloured["data"]["slots"][3]["color"], Json::parse("[1,2,250]"));
  EXPECT_EQ(commands(18).back().payload, (Bytes{3, 1, 2, 250}));

  ASSERT_TRUE(call(7, {{"s", 6}, {"p", write_file("a.ead", counting(10))}, {"n", "Mine"}})["success"].get<bool>());
  device().clear_received();
  const Json restored = call(36, {{"s", 6}});
  EXPECT_EQ(restored["data"]["slots"][6]["name"], "Factory Amp 7");
  EXPECT_EQ(restored["data"]["slots"][6]["effective_user"], false);
  const auto sent = device().received();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[1].command, 19);
  EXPECT_EQ(sent[2].command, 20);
  EXPECT_EQ(sent[2].payload, Bytes{6});

  // A refused first restore step: "e", and the second is never sent.
  device().clear_received();
  device().add_fault(Fault::reply(19, 1));
  EXPECT_EQ(call(36, {{"s", 6}}), kE);
  EXPECT_EQ(device().received_count(20), 0u);
}

TEST_F(AmpSlotsTest, SlotsTheDeviceDoesNotHaveAreRefusedBeforeAnythingIsSent) {
  for (const auto& [op, request] : std::vector<std::pair<std::uint32_t, Json>>{
           {5, {{"s", 9}}},
           {6, {{"s", 9}, {"r", 0}, {"g", 0}, {"b", 0}}},
           {7, {{"s", 9}, {"p", write_file("b.ead", counting(3))}}},
           {36, {{"s", 9}}}}) {
    device().clear_received();
    EXPECT_EQ(call(op, request), kE) << op;
    ASSERT_EQ(device().received().size(), 1u) << op;  // the information request alone
  }
  // One byte addresses a slot: 256 on a device with 300 slots would land in slot 0.
  Store big = devsim::DfuFamilyDevice::factory_store(Kind::kAmp);
  big.count = 300;
  device().set_store(Kind::kAmp, big);
  device().clear_received();
  EXPECT_EQ(call(5, {{"s", 256}}), kE);
  EXPECT_EQ(device().received_count(17), 0u);
  // Content larger than the slot size.
  big.count = 9;
  big.slot_size = 100;
  device().set_store(Kind::kAmp, big);
  EXPECT_EQ(call(7, {{"s", 0}, {"p", write_file("c.ead", counting(101))}}), kE);
  EXPECT_EQ(device().received_count(2), 0u);
}

TEST_F(AmpSlotsTest, UploadWritesChunksWithProgress) {
  const Bytes content = counting(130);
  const Json reply = call(7, {{"s", 2}, {"p", write_file("Model.EAD", content)}, {"n", "  ABCDEFGHIJKLMNOPQRST "}});
  ASSERT_TRUE(reply["success"].get<bool>()) << reply.dump();
  const Json& e = reply["data"]["slots"][2];
  EXPECT_EQ(e["name"], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(e["length"], 130);
  EXPECT_EQ(e["crc32"], crc_of(content));
  EXPECT_EQ(e["effective_user"], true);
  EXPECT_EQ(device().content(Kind::kAmp, 2), content);

  const auto chunks = commands(3);
  ASSERT_EQ(chunks.size(), 3u);
  const std::vector<std::pair<std::uint32_t, std::size_t>> expected{{0, 64}, {64, 64}, {128, 2}};
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Bytes& p = chunks[i].payload;
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(get_u32le(p, 1), expected[i].first);
    EXPECT_EQ(p.size() - 5, expected[i].second);
  }
  EXPECT_EQ(progress_values(), (std::vector<double>{0.0, 64.0 / 130, 128.0 / 130, 1.0}));

  // An empty file posts one event, and no chunk.
  bench().events().clear();
  device().clear_received();
  const Json empty = call(7, {{"s", 2}, {"p", write_file("empty.ead", {})}});
  EXPECT_EQ(progress_values(), std::vector<double>{0.0});
  EXPECT_EQ(device().received_count(3), 0u);
  // No name: the end carries none, and the list names the slot by number.
  EXPECT_EQ(commands(4).back().payload.size(), 9u);
  EXPECT_EQ(empty["data"]["slots"][2]["name"], "Slot 3");
  EXPECT_EQ(empty["data"]["slots"][2]["used"], false);
}

TEST_F(AmpSlotsTest, FilesThatAreNotModels) {
  EXPECT_EQ(call(7, {{"s", 0}, {"p", write_file("model.nam", counting(4))}}), kE);
  EXPECT_EQ(call(7, {{"s", 0}, {"p", write_file("model", counting(4))}}), kE);
  EXPECT_EQ(call(7, {{"s", 0}, {"p", (bench().folder() / "missing.ead").string()}}),
            Json::parse(R"({"error":"No such file or directory","success":false})"));
  EXPECT_TRUE(device().received().empty());
}

TEST_F(AmpSlotsTest, AFailedChunkAbortsTheWrite) {
  const std::string path = write_file("big.ead", counting(300));
  for (const Fault& fault : {Fault::reply(3, 1, {}, 2), Fault::silence(3, 1, 2)}) {
    device().reset();
    device().add_fault(fault);
    bench().events().clear();
    EXPECT_EQ(call(7, {{"s", 1}, {"p", path}}), kE);
    EXPECT_EQ(device().received_count(127), 1u);
    EXPECT_EQ(device().received_count(4), 0u);
    EXPECT_EQ(device().content(Kind::kAmp, 1), devsim::DfuFamilyDevice::factory_store(Kind::kAmp).slots[1].factory);
    // Progress stops at the last good chunk.
    EXPECT_EQ(progress_values(), (std::vector<double>{0.0, 64.0 / 300, 128.0 / 300}));
  }
  // A refused begin or end does not abort.
  device().reset();
  device().add_fault(Fault::reply(2, 1));
  EXPECT_EQ(call(7, {{"s", 1}, {"p", path}}), kE);
  device().add_fault(Fault::reply(4, 1));
  EXPECT_EQ(call(7, {{"s", 1}, {"p", path}}), kE);
  EXPECT_EQ(device().received_count(127), 0u);
}

TEST_F(AmpSlotsTest, TheWriterPassesContentUnchanged) {
  // What a model import hands over: a sealed frame the writer must not look into.
  Bytes sealed{'Q', 'J', 'P', 'F', 1, 0};
  const Bytes body = counting(70);
  sealed.insert(sealed.end(), body.begin(), body.end());
  const auto list = dfu_family_write_amp_slot(8, sealed, std::string("Fitted"));
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_EQ(list->slots[8].name, "Fitted");
  EXPECT_EQ(list->slots[8].length, sealed.size());
  EXPECT_EQ(device().content(Kind::kAmp, 8), sealed);
}

}  // namespace
}  // namespace oskelo::dfu_family::testing
